#include "app/cli/flash_watch.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "app/cli/ask_before_writing.h"
#include "app/cli/file_check.h"
#include "app/cli/flash_command.h"
#include "app/cli/flash_file.h"
#include "app/cli/receiver.h"
#include "app/cli/receiver_locator.h"
#include "app/cli/receiver_run.h"
#include "app/cli/results_file.h"
#include "app/cli/sha256.h"
#include "app/cli/station_board.h"
#include "base/utf8_path.h"
#include "update/update_procedure.h"
#ifndef _WIN32
#include <poll.h>
#endif

namespace vorlix::cli {

namespace {

// With the kernel's events to wait on, a rescan is only the safety net for an event missed.
constexpr auto kEventRescan = std::chrono::milliseconds(1000);

class NoSink final : public DeviceEventSink {
  public:
    void OnDeviceChange(DeviceEvent) override {}  // any event only means: look again
};

class WatchRun {
  public:
    WatchRun(HidBus& bus_, const Options& options_, Environment& env_, Streams& s_)
        : bus(bus_),
          options(options_),
          env(env_),
          s(s_),
          clock(bus_.GetClock()),
          board(s_.human, env_.stdoutIsTerminal && !options_.json, env_.terminalColumns) {
        r.json["file"] = options.file;
    }

    // The file, its digest, the results file and the one confirmation: false, with the failure in the
    // result, when the watch must not start.
    bool Prepare();
    void Watch();
    CommandResult Result();

  private:
    struct Job {
        HidInterfaceInfo receiver;
        ReceiverRun run;    // set by its worker
        bool done = false;  // under `mutex`
        std::jthread worker;
    };

    bool Stop(Failure failure, std::string error) {
        r = Fail(std::move(r), failure, std::move(error));
        return false;
    }
    bool Allowed(const HidInterfaceInfo& receiver) const;
    void Start(const HidInterfaceInfo& receiver);
    void FlashOne(Job& job);
    std::optional<FlashHooks::Decline> BeforeWriting(uint32_t deviceVersion) const;
    // Joins the workers that ended and records each of them; the ports they ran on are handled.
    void Reap();
    void Record(const Job& job);
    void Wait();

    HidBus& bus;
    const Options& options;
    Environment& env;
    Streams& s;
    Clock& clock;
    StationBoard board;
    CommandResult r;
    std::optional<FileReport> file;
    std::string sha256;
    std::unique_ptr<ResultsFile> results;
    std::unique_ptr<DeviceMonitor> monitor;

    std::mutex mutex;
    std::condition_variable ended;
    std::map<std::string, std::unique_ptr<Job>> running;  // by key
    std::set<std::string> handled;                        // handled, and not seen gone since
    int started = 0;
    RunSummary summary;
    bool resultsBroken = false;
    std::string resultsError;  // the row that could not be written, and why
    bool watched = false;
};

bool WatchRun::Prepare() {
    file = JudgeFlashFile(options.file, r);
    if (!file) {
        return false;
    }
    r.json["file_version"] = AnnounceFlashFile(*file, options.file, s);
    // Of the bytes that are written, as the accepted image holds them: never a second read of the path,
    // which may have been replaced since the image was judged.
    const auto region = file->acceptedImage->Region(0);
    if (!region) {
        return Stop(Failure::FileRejected, options.file + " holds no image to write");
    }
    auto digest = Sha256Hex(region->Image());
    if (!digest) {
        return Stop(Failure::FileRejected,
                    "cannot take the SHA-256 of " + options.file + ": " + digest.error());
    }
    sha256 = *digest;
    r.json["sha256"] = sha256;
    std::optional<ResultsFile::Target> resultsTarget;
    if (!options.resultsPath.empty()) {
        auto judged = ResultsFile::Judge(options.resultsPath, {{options.file, "the firmware file"},
                                                               {options.tracePath, "the trace file"}});
        if (!judged) {
            return Stop(Failure::Usage, "--results " + options.resultsPath + ": " + judged.error());
        }
        resultsTarget = *judged;
    }
    std::string where = "any port";
    if (!options.ports.empty()) {
        where = "port";
        where += options.ports.size() == 1 ? " " : "s ";
        for (size_t i = 0; i < options.ports.size(); ++i) {
            where += (i ? ", " : "") + options.ports[i];
        }
    }
    for (const std::string& port : options.ports) {
        // Said before the question, so that a mistyped port is seen before anything starts.
        if (bus.PortExists(port) == false) {
            const std::string warning =
                "there is no USB port " + port + " on this machine; it is watched all the same";
            s.human << "warning:  " << warning << '\n';
            r.warnings.push_back(warning);
        }
    }
    s.human << "station:  every receiver plugged in on " << where << " is written once per plug\n";
    if (!options.yes) {
        if (auto refused = AskBeforeWriting(
                "Write this firmware into every receiver plugged in on " + where + "?", env, s)) {
            return Stop(Failure::Cancelled, std::move(*refused));  // and no results file was made
        }
    }
    if (resultsTarget) {
        auto opened = ResultsFile::Open(*resultsTarget);
        if (!opened) {
            return Stop(Failure::Usage,
                        "cannot write the results file " + options.resultsPath + ": " + opened.error());
        }
        results = std::move(*opened);
        r.json["results"] = options.resultsPath;
        s.human << "results:  appended to " << options.resultsPath << '\n';
    }
    return true;
}

bool WatchRun::Allowed(const HidInterfaceInfo& receiver) const {
    return options.ports.empty() ||
           std::find(options.ports.begin(), options.ports.end(), receiver.port) != options.ports.end();
}

std::optional<FlashHooks::Decline> WatchRun::BeforeWriting(uint32_t deviceVersion) const {
    const FIRMWARE_HEADER& header = file->image.header;
    const int order = VersionRecord(deviceVersion).Compare(header.version, header.beta);
    const std::string mine = VersionRecord(deviceVersion).Text();
    if (order == 0 && !options.allowReinstall) {
        return FlashHooks::Decline{RunResult::Current, Failure::None,
                                   "already current (" + mine + "); --allow-reinstall writes it again"};
    }
    if (order > 0 && !options.allowOlder) {
        return FlashHooks::Decline{RunResult::Newer, Failure::Cancelled,
                                   "its firmware " + mine + " is newer than the file's " +
                                       FormatVersion(header.version, header.beta) +
                                       "; --allow-older writes the older one"};
    }
    return std::nullopt;
}

void WatchRun::Start(const HidInterfaceInfo& receiver) {
    const std::string key = ReceiverName(receiver);
    auto job = std::make_unique<Job>();
    job->receiver = receiver;
    Job& j = *job;
    ++started;
    board.Arrived(key, receiver.path);
    std::lock_guard lock(mutex);
    running[key] = std::move(job);
    j.worker = std::jthread([this, &j] { FlashOne(j); });
}

// One worker: this receiver alone, with its commentary dropped (the record says how it ended; -v gives it at
// the end) and its progress on the board.
void WatchRun::FlashOne(Job& job) {
    const std::string key = ReceiverName(job.receiver);
    FlashHooks hooks{.judgedFile = &*file,
                     .state = [this, &key](const std::string& state) { board.State(key, state); },
                     .transfer =
                         [this, &key](uint32_t acknowledged, uint32_t total) {
                             board.Transfer(key, UpdateProcedure::ProgressPosition(acknowledged, total));
                         },
                     .beforeWriting = [this](uint32_t version) { return BeforeWriting(version); }};
    ReceiverRun run = RunWorker(bus, env, job.receiver, FlashRequest::From(options), hooks);
    std::lock_guard lock(mutex);
    job.run = std::move(run);
    job.done = true;
    ended.notify_all();
}

// The station's record of one receiver, from how its flash ended.
StationRecord RecordOf(const ReceiverRun& run, const std::string& sha256, const std::string& fileVersion) {
    const FlashOutcome& one = run.outcome;
    StationRecord record;
    record.utc = UtcNow();
    record.port = run.receiver.port;
    record.node = run.receiver.path;
    record.result = run.Result();
    record.exitCode = ExitCode(CountedFailure(record.result, one.failure, true));
    record.oldVersion = run.OldVersion();
    record.newVersion = one.newVersion;
    record.sha256 = sha256;
    record.seconds = std::chrono::duration<double>(run.time).count();
    record.reason = one.error;
    record.serial = run.receiver.serial;
    record.fileVersion = fileVersion;
    if (one.skipped && record.reason.empty()) {
        record.reason = "already current";
    }
    if (one.replaced) {
        // What came back is another receiver, with a record of its own: nothing of it is this one's.
        record.newVersion.reset();
        record.reason = "not seen back: " + *one.replaced + ", which is a new plug";
    } else if (record.result == RunResult::Unconfirmed) {
        // Written and verified, but not seen back with the file's version: what was seen instead.
        for (const auto& w : one.warnings) {
            record.reason += (record.reason.empty() ? "" : "; ") + w;
        }
    }
    return record;
}

void WatchRun::Record(const Job& job) {
    const ReceiverRun& run = job.run;
    const FlashOutcome& one = run.outcome;
    if (options.verbose && !run.log.empty()) {
        // Its -v lines once it has ended, each led by its port, as --all gives them.
        std::istringstream lines(run.log);
        for (std::string line; std::getline(lines, line);) {
            s.Verbose() << ReceiverName(job.receiver) << ": " << line << '\n';
        }
    }
    const StationRecord record = RecordOf(run, sha256, r.json["file_version"].get<std::string>());
    summary.Add(ReceiverName(job.receiver), record.result, CountedFailure(record.result, one.failure, true));
    if (one.failure != Failure::None) {
        // The fields of each receiver that failed, and its failure record for the trace, as --all gives them.
        nlohmann::ordered_json failed = FlashJson(one);
        failed["path"] = job.receiver.path;
        failed["ok"] = false;
        failed["error_kind"] = FailureName(one.failure);
        failed["error"] = one.error;
        r.json["failed_receivers"].push_back(std::move(failed));
        r.failedReceivers.push_back(TracedFailureOf(one, job.receiver.path));
    }
    if (results && !resultsBroken) {
        if (std::string failed = results->Append(record); !failed.empty()) {
            resultsBroken = true;
            resultsError =
                "the row of the receiver " +
                (job.receiver.port.empty() ? "at " + job.receiver.path : "on " + job.receiver.port) +
                " could not be written to " + options.resultsPath + ": " + failed;
        }
    }
    board.Finished(record);
    if (options.json) {
        env.out << RecordJson(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << '\n';
        env.out.flush();  // a line's own orchestration follows each receiver as it ends
    }
}

void WatchRun::Reap() {
    std::vector<std::unique_ptr<Job>> done;
    {
        std::lock_guard lock(mutex);
        for (auto it = running.begin(); it != running.end();) {
            if (it->second->done) {
                if (!it->second->run.outcome.replaced) {
                    handled.insert(it->first);  // the one on its port now is a new plug, when another
                }
                done.push_back(std::move(it->second));
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : done) {
        job->worker.join();
        Record(*job);
    }
}

// Until something may have changed: a worker's end or the next rescan while receivers are in flight (whose
// own waits move the bus's time on), the kernel's next event or the next rescan while nothing is.
void WatchRun::Wait() {
    {
        std::unique_lock lock(mutex);
        if (!running.empty()) {
            ended.wait_for(lock, RESCAN_INTERVAL, [this] {
                return std::any_of(running.begin(), running.end(),
                                   [](const auto& j) { return j.second->done; });
            });
            return;
        }
    }
#ifndef _WIN32
    if (monitor && monitor->PollFd() >= 0) {
        pollfd p{monitor->PollFd(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kEventRescan.count())) > 0) {
            NoSink sink;
            monitor->Dispatch(sink);
        }
        return;
    }
#endif
    clock.SleepFor(RESCAN_INTERVAL);
}

void WatchRun::Watch() {
    watched = true;
    monitor = bus.CreateMonitor();
    const auto idleTimeout = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(options.idleTimeoutSeconds));
    auto busySince = clock.Now();
    for (;;) {
        Reap();
        const bool interrupted = env.interrupted && env.interrupted();
        // A record that could not be written would be lost for every receiver after it, and a station whose
        // output is gone (its terminal closed, its reader ended) is watched by nobody: none is started.
        const bool outputLost = OutputLost(env);
        const bool stopping =
            interrupted || resultsBroken || outputLost || (options.count > 0 && started >= options.count);
        if (stopping && running.empty()) {
            r.json["interrupted"] = interrupted;
            if (outputLost) {
                r.json["output_lost"] = true;
            }
            break;
        }
        bool present = false;
        if (auto listed = ListReceivers(bus)) {
            std::set<std::string> here;
            for (const auto& receiver : *listed) {
                if (Allowed(receiver)) {
                    here.insert(ReceiverName(receiver));
                }
            }
            present = !here.empty();
            // Gone and not in its own run: when it comes back, that is a new plug.
            std::erase_if(handled, [&](const std::string& key) { return !here.contains(key); });
            for (const auto& receiver : *listed) {
                const std::string key = ReceiverName(receiver);
                if (stopping || (options.count > 0 && started >= options.count)) {
                    break;
                }
                if (Allowed(receiver) && !running.contains(key) && !handled.contains(key)) {
                    Start(receiver);
                }
            }
        }
        const auto now = clock.Now();
        if (present || !running.empty()) {
            busySince = now;
        } else if (options.idleTimeoutSeconds > 0 && now - busySince >= idleTimeout) {
            r.json["idle_timeout"] = true;
            break;
        }
        board.Status(summary.Counts(), stopping);
        Wait();
    }
    Reap();
    board.Status(summary.Counts(), true);
}

CommandResult WatchRun::Result() {
    const StationCounts& counts = summary.Counts();
    const Failure worst = summary.Worst();
    r.json["handled"] = counts.Handled();
    r.json["written"] = counts.ok;  // "ok" is the command's own, as every command gives it
    r.json["failed"] = counts.failed;
    r.json["skipped"] = counts.skipped;
    r.json["refused"] = counts.refused;
    r.json["busy"] = counts.busy;
    if (!watched) {
        return std::move(r);
    }
    s.report << "station: " << counts.Handled() << " handled: " << counts.ok << " ok, " << counts.failed
             << " failed, " << counts.skipped << " skipped, " << counts.refused << " refused";
    if (counts.busy > 0) {
        s.report << ", " << counts.busy << " busy";
    }
    s.report << '\n';
    if (worst == Failure::None && resultsBroken) {
        // Every receiver was written, but the record of at least one is missing: not a success.
        r.failure = Failure::Usage;
        r.error = resultsError + "; the watch stopped";
    } else if (worst != Failure::None) {
        r.failure = worst;
        r.error = summary.FailedText(counts.Handled(), "not written as asked");
        if (resultsBroken) {
            r.error += "; " + resultsError + ", so the watch stopped";
        }
    }
    return std::move(r);
}

}  // namespace

CommandResult RunFlashWatch(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    WatchRun run(bus, options, env, s);
    if (run.Prepare()) {
        run.Watch();
    }
    return run.Result();
}

}  // namespace vorlix::cli
