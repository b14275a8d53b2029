#include "app/cli/flash_all.h"

#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "app/cli/ask_before_writing.h"
#include "app/cli/command_receiver.h"
#include "app/cli/file_check.h"
#include "app/cli/flash_command.h"
#include "app/cli/flash_file.h"
#include "app/cli/progress_board.h"
#include "app/cli/receiver.h"
#include "app/cli/receiver_locator.h"
#include "app/cli/receiver_run.h"
#include "app/cli/seconds_text.h"
#include "app/cli/text_table.h"
#include "firmware/version_text.h"
#include "update/update_procedure.h"

namespace vorlix::cli {

namespace {

nlohmann::ordered_json VersionJson(const std::optional<uint32_t>& record) {
    return record ? nlohmann::ordered_json(VersionRecord(*record).Text()) : nlohmann::ordered_json();
}

std::string VersionCell(const std::optional<uint32_t>& record) {
    return record ? VersionRecord(*record).Text() : "-";
}

// One receiver's object in "receivers": who it is and how it ended, then the fields of its own flash (less
// the file's, which the run states once).
nlohmann::ordered_json EndJson(const ReceiverRun& end) {
    const HidInterfaceInfo& receiver = end.receiver;
    const FlashOutcome& one = end.outcome;
    nlohmann::ordered_json j = {{"port", PortJson(receiver.port)},
                                {"path", receiver.path},
                                {"ok", one.failure == Failure::None},
                                {"exit_code", ExitCode(one.failure)}};
    if (one.failure != Failure::None) {
        j["error_kind"] = FailureName(one.failure);
        j["error"] = one.error;
    }
    j["old_version"] = VersionJson(end.OldVersion());
    j["new_version"] = VersionJson(one.newVersion);
    j["seconds"] = std::chrono::duration<double>(end.time).count();
    const nlohmann::ordered_json own = FlashJson(one);
    for (const auto& [key, value] : own.items()) {
        if (!j.contains(key) && key != "file" && key != "file_version") {
            j[key] = value;
        }
    }
    j["warnings"] = one.warnings;
    return j;
}

// One flash --all, step by step as the user sees it. The workers share the options, the bus and its clock and
// the file judged once; each writes only its own end.
class FlashAllRun {
  public:
    FlashAllRun(HidBus& bus_, const Options& options_, Environment& env_, Streams& s_)
        : bus(bus_), options(options_), env(env_), s(s_), clock(bus_.GetClock()) {
        r.json["file"] = options.file;
    }

    bool FindReceivers();
    // The file as judged once for all; nullopt, with the failure in the result, when it cannot be used.
    std::optional<FileReport> JudgeFile();
    bool Confirm();
    // One worker per receiver; every one of them is joined before this returns.
    void FlashEach(const FileReport& file);
    void Tabulate();
    void Summarize();
    CommandResult Result() { return std::move(r); }

  private:
    bool Stop(Failure failure, std::string error) {
        r = Fail(std::move(r), failure, std::move(error));
        return false;
    }
    void FlashOne(size_t i, const FileReport& file, ProgressBoard& board);
    void AddRow(const ReceiverRun& end, TextTable& table);

    HidBus& bus;
    const Options& options;
    Environment& env;
    Streams& s;
    Clock& clock;
    CommandResult r;
    std::vector<HidInterfaceInfo> receivers;
    std::vector<ReceiverRun> ends;  // by the index of `receivers`
};

bool FlashAllRun::FindReceivers() {
    auto listed = ListReceivers(bus);
    if (!listed) {
        return Stop(Failure::NoReceiver, "the HID interfaces cannot be listed");
    }
    if (listed->empty()) {
        return Stop(Failure::NoReceiver, "no receiver found");
    }
    receivers = std::move(*listed);
    return true;
}

std::optional<FileReport> FlashAllRun::JudgeFile() {
    // Judged once, before any receiver is asked to change anything.
    auto file = JudgeFlashFile(options.file, r);
    if (file) {
        r.json["file_version"] = AnnounceFlashFile(*file, options.file, s);
    }
    return file;
}

bool FlashAllRun::Confirm() {
    for (const auto& receiver : receivers) {
        s.human << "receiver: " << Describe(receiver) << '\n';
    }
    if (options.yes) {
        return true;
    }
    const std::string question = "Write this firmware into " + std::to_string(receivers.size()) +
                                 " receiver" + (receivers.size() == 1 ? "" : "s") + "?";
    if (auto refused = AskBeforeWriting(question, env, s)) {
        return Stop(Failure::Cancelled, std::move(*refused));
    }
    return true;
}

void FlashAllRun::FlashEach(const FileReport& file) {
    ProgressBoard board(s.human, env.stdoutIsTerminal && !options.json, clock, receivers);
    ends.resize(receivers.size());
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < receivers.size(); ++i) {
        workers.emplace_back([this, &file, &board, i] { FlashOne(i, file, board); });
    }
}  // every worker joined here, before the board goes

// One worker: this receiver alone, with its commentary kept for the end and its progress on the board.
void FlashAllRun::FlashOne(size_t i, const FileReport& file, ProgressBoard& board) {
    FlashHooks hooks{.judgedFile = &file,
                     .state = [&board, i](const std::string& state) { board.State(i, state); },
                     .transfer = [&board, i](uint32_t acknowledged,
                                             uint32_t total) { board.Transfer(i, acknowledged, total); }};
    ends[i] = RunWorker(bus, env, receivers[i], FlashRequest::From(options), hooks);
    board.State(i, ends[i].outcome.failure == Failure::None ? "done" : "failed");
}

// The table and the "receivers" array, in the order the receivers were found, then each failure's reason.
void FlashAllRun::Tabulate() {
    TextTable table({"PORT", "RESULT", "OLD", "NEW", "TIME"});
    r.json["receivers"] = nlohmann::ordered_json::array();
    for (const ReceiverRun& end : ends) {
        AddRow(end, table);
    }
    table.Print(s.report);
    for (const ReceiverRun& end : ends) {
        if (end.outcome.failure != Failure::None) {
            s.report << ReceiverName(end.receiver) << ": " << end.outcome.error << '\n';
            r.failedReceivers.push_back(TracedFailureOf(end.outcome, end.receiver.path));
        }
    }
}

// One receiver's row, JSON and warnings; with --verbose its commentary, each line led by its name.
void FlashAllRun::AddRow(const ReceiverRun& end, TextTable& table) {
    const std::string name = ReceiverName(end.receiver);
    table.Add({name, TableWord(end.Result()), VersionCell(end.OldVersion()),
               VersionCell(end.outcome.newVersion), Seconds(end.time, 1)});
    r.json["receivers"].push_back(EndJson(end));
    for (const auto& w : end.outcome.warnings) {
        r.warnings.push_back(name + ": " + w);
    }
    if (options.verbose && !end.log.empty()) {
        std::istringstream lines(end.log);
        for (std::string line; std::getline(lines, line);) {
            s.Verbose() << name << ": " << line << '\n';
        }
    }
}

// The run fails as its worst receiver did, and says which ones failed.
void FlashAllRun::Summarize() {
    RunSummary summary;
    for (const ReceiverRun& end : ends) {
        summary.Add(ReceiverName(end.receiver), end.Result(),
                    CountedFailure(end.Result(), end.outcome.failure, false));
    }
    if (summary.Worst() != Failure::None) {
        r.failure = summary.Worst();
        r.error = summary.FailedText(static_cast<int>(ends.size()), "failed");
    }
}

}  // namespace

CommandResult RunFlashAll(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    FlashAllRun run(bus, options, env, s);
    if (!run.FindReceivers()) {
        return run.Result();
    }
    const std::optional<FileReport> file = run.JudgeFile();
    if (!file || !run.Confirm()) {
        return run.Result();
    }
    run.FlashEach(*file);
    run.Tabulate();
    run.Summarize();
    return run.Result();
}

}  // namespace vorlix::cli
