#include "app/cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>

#include "app/cli/check_command.h"
#include "app/cli/command.h"
#include "app/cli/flash_all.h"
#include "app/cli/flash_command.h"
#include "app/cli/flash_watch.h"
#include "app/cli/info_command.h"
#include "app/cli/list_command.h"
#include "app/escape_guard.h"
#include "app/trace_log.h"
#include "device/trace_bus.h"
#ifdef _WIN32
#include "device/win32/win32_hid_api.h"
#include "device/win32/win32_hid_bus.h"
#else
#include "device/hidapi/hidapi_bus.h"
#endif
#include "base/expected.h"
#include "base/utf8_path.h"
#include "firmware/firmware_image.h"
#include "sim/sim_bus.h"
#include "version.h"

namespace vorlix::cli {

namespace {

std::string Dump(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The one place where a command's end becomes output and an exit status.
int Finish(const std::string& command, CommandResult result, const Options& options, Environment& env) {
    // Output never decides an update: a command that did what it was asked, but whose output was lost on the
    // way (a pipe closed by its reader), ends with its own status, and says so where it still can.
    if (result.failure == Failure::None && OutputLost(env)) {
        result =
            Fail(std::move(result), Failure::OutputLost,
                 "some of the output could not be written (closed or full); the command itself was done");
    }
    for (const auto& w : result.warnings) {
        env.err << command << ": warning: " << w << '\n';
    }
    if (result.failure != Failure::None) {
        env.err << command << ": " << result.error << '\n';
    }
    const int code = ExitCode(result.failure);
    if (options.json) {
        nlohmann::ordered_json j = {
            {"command", command}, {"ok", result.failure == Failure::None}, {"exit_code", code}};
        for (const auto& [key, value] : result.json.items()) {
            j[key] = value;
        }
        if (result.failure != Failure::None) {
            j["error_kind"] = FailureName(result.failure);
            j["error"] = result.error;
        }
        j["warnings"] = result.warnings;
        env.out << Dump(j) << '\n';
    }
    env.out.flush();
    if (result.failure == Failure::None && OutputLost(env)) {
        return ExitCode(Failure::OutputLost);  // only the summary itself was lost
    }
    return code;
}

// A number option's value: all of it a finite number within [low, high] (a whole number when `whole`); the
// parser names the option in front of what is said when it is not. Checked on the text, as a NaN passes every
// comparison of a range.
CLI::Validator NumberIn(double low, double high, bool whole, const char* what) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const char* begin = text.c_str();
            char* end = nullptr;
            errno = 0;
            const double value =
                whole ? static_cast<double>(std::strtol(begin, &end, 10)) : std::strtod(begin, &end);
            const bool number =
                !text.empty() && end && *end == '\0' && errno != ERANGE && std::isfinite(value);
            if (number && value >= low && value <= high) {
                return {};
            }
            char range[64];
            std::snprintf(range, sizeof range, whole ? "%.0f to %.0f" : "%g to %g", low, high);
            return std::string(what) + " from " + range + ", not \"" + text + "\"";  // after "--option: "
        },
        "", "");
}

// A value that is an option's name is a missing value: `--port --yes` names no port.
CLI::Validator NotAnOption(const char* what) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            if (text.rfind("-", 0) == 0) {
                return std::string("needs ") + what + " before " + text;  // after "--option: "
            }
            return {};
        },
        "", "");
}

void Build(CLI::App& app, Options& o) {
    // The program's name and version, as --help starts with its name, then who holds the copyright and the
    // licence in a line.
    app.set_version_flag("--version", std::string("vorlix-fw ") + VORLIX_VERSION + "\n" + VORLIX_COPYRIGHT +
                                          "\n" + VORLIX_LICENCE_LINE);
    // Every subcommand's options on one page: what the manual page is made from.
    app.set_help_all_flag("--help-all", "Print this help with every subcommand's options and exit");
    app.require_subcommand(1);
    app.fallthrough();

    app.add_option("--simulate", o.simulate,
                   "Use N built-in simulated receivers (default 1) instead of real hardware")
        ->expected(0, 1)
        ->default_str("1")
        ->check(NumberIn(1, 64, true, "a number of receivers"))
        ->option_text("[N]");
    app.add_flag("--json", o.json, "Print one JSON object per command on stdout");
    app.add_flag("-v,--verbose", o.verbose, "Print the steps as they happen");
    app.add_option("--trace", o.tracePath,
                   "Write every report sent and received, with a timestamp, as JSON lines")
        ->type_name("FILE");

    app.add_subcommand("list", "Receivers present: port, node, mode, vendor:product, type and version");
    auto* info = app.add_subcommand("info", "One receiver: mode, device type, firmware version and beta");
    auto target = [&o](CLI::App* command) {
        auto* port =
            command->add_option("--port", o.port, "The receiver on this USB port, followed through boot mode")
                ->type_name("PORT")
                ->check(NotAnOption("a port"));
        auto* device = command->add_option("--device", o.device, "The receiver at this node")
                           ->type_name("NODE")
                           ->check(NotAnOption("a node"));
        port->excludes(device);
        return std::pair{port, device};
    };
    target(info);
    auto* check =
        app.add_subcommand("check", "The firmware file offline: header, accepted or not, sums, SHA-256");
    check->add_option("FILE", o.file, "Firmware file (.dat)")->required();
    auto* flash = app.add_subcommand("flash", "The whole update: boot mode, write, verify, finish");
    flash->add_option("FILE", o.file, "Firmware file (.dat)")->required();
    flash->add_flag("-y,--yes", o.yes, "Write without asking for confirmation");
    auto* port =
        flash
            ->add_option("--port", o.ports,
                         "The receiver on this USB port, followed through boot mode (--watch: one or more)")
            ->type_name("PORT")
            ->expected(1)
            ->allow_extra_args(
                false)  // one value per occurrence: `--port 1-2 fw.dat` names a port and a file
            ->take_all()
            ->check(NotAnOption("a port"));
    auto* device = flash->add_option("--device", o.device, "The receiver at this node")
                       ->type_name("NODE")
                       ->check(NotAnOption("a node"));
    port->excludes(device);
    auto* all =
        flash->add_flag("--all", o.all, "Every receiver present, in parallel, with a table at the end")
            ->excludes(port)
            ->excludes(device);
    auto* watch =
        flash
            ->add_flag("--watch", o.watch,
                       "The flashing station: every receiver that arrives, once per plug, in parallel")
            ->excludes(all)
            ->excludes(device);
    flash->add_option("--count", o.count, "With --watch: end after N receivers were handled")
        ->type_name("N")
        ->check(NumberIn(1, 1000000, true, "a number of receivers"))
        ->needs(watch);
    flash
        ->add_option("--idle-timeout", o.idleTimeoutSeconds,
                     "With --watch: end after S seconds with nothing plugged in")
        ->type_name("S")
        ->check(NumberIn(0.05, 86400.0 * 365, false, "seconds"))
        ->needs(watch);
    flash
        ->add_flag("--allow-reinstall", o.allowReinstall,
                   "With --watch: write a receiver that already has the file's version")
        ->needs(watch);
    flash->add_flag("--allow-older", o.allowOlder, "With --watch: write a receiver whose firmware is newer")
        ->needs(watch);
    flash
        ->add_option("--results", o.resultsPath,
                     "With --watch: append a record per receiver to a regular file (*.csv: CSV; *.jsonl, "
                     "*.json: JSON Lines)")
        ->type_name("FILE")
        ->needs(watch);
    flash
        ->add_option("--boot-timeout", o.bootTimeoutSeconds,
                     "Seconds to wait for the receiver to change mode (default 10)")
        ->type_name("S")
        ->check(NumberIn(0.05, 3600.0, false, "seconds"));
    // After the subcommands, so that their own --help does not repeat it.
    app.footer(R"(Stopping:
  Ctrl-C, SIGTERM and SIGHUP, however often and however close together, ask for one stop: a receiver in
  flight stops at its next chunk boundary, so the stop is bounded by one chunk and no force-quit is needed,
  and every record is written. A closed output (| head) never ends an update: it is finished and recorded.

One program per receiver:
  flash (--all, --watch) locks each receiver by its USB port before it sends it anything, in
  $XDG_RUNTIME_DIR/vorlix-update/ (without it, /tmp/vorlix-update-UID/); the dialog does the same. A
  receiver another program is updating is left alone and named with that program (exit status 7).

Exit status:
  0  success (flash: verified and finished)
  1  the update failed at the receiver (no answer, not acknowledged, verification mismatch, gone)
  2  usage error
  3  no receiver found, none of the supported type (0x600A), or not back in boot mode in time
  4  firmware file rejected (unreadable, too short, wrong type, body past the end of the file)
  5  cancelled (confirmation declined, interrupted)
  6  permission denied opening the receiver (the message names the udev rule)
  7  busy: another program is updating the receiver, which was sent nothing
  8  done as asked, but standard output or error could not be written (a closed pipe))");
}

// When no command was given, the word that stood where one belongs, named: "bogus" is not a command, where
// the parser would only say that one is required.
std::optional<std::string> UnknownCommand(CLI::App& app, const std::vector<std::string>& args) {
    if (!app.get_subcommands().empty()) {
        return std::nullopt;
    }
    std::string commands;
    for (const CLI::App* command : app.get_subcommands({})) {
        commands += (commands.empty() ? "" : ", ") + command->get_name();
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--trace") {
            ++i;  // its value
            continue;
        }
        if (arg.rfind("-", 0) == 0) {
            continue;
        }
        if (i > 0 && args[i - 1] == "--simulate" &&
            arg.find_first_not_of("0123456789") == std::string::npos) {
            continue;  // --simulate's own count
        }
        return "\"" + arg + "\" is not a command (the commands are " + commands + ")";
    }
    return std::nullopt;
}

// Reads the arguments into `o`, o.command included. Returns the exit status when that already ended the run:
// help, the version, or a usage error.
std::optional<int> Parse(const std::vector<std::string>& args, Options& o, Environment& env) {
    CLI::App app("Writes firmware into the Vorlix receiver over USB HID.", "vorlix-fw");
    try {
        Build(app, o);
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e, env.out, env.err);
        return ExitCode(Failure::None);
    } catch (const CLI::CallForAllHelp& e) {
        app.exit(e, env.out, env.err);
        return ExitCode(Failure::None);
    } catch (const CLI::CallForVersion& e) {
        app.exit(e, env.out, env.err);
        return ExitCode(Failure::None);
    } catch (const CLI::Error& e) {
        o.json = std::find(args.begin(), args.end(), "--json") != args.end();
        const std::string error = UnknownCommand(app, args).value_or(e.what()) + " (see vorlix-fw --help)";
        return Finish("vorlix-fw", Fail({}, Failure::Usage, error), o, env);
    }
    o.command = app.get_subcommands().empty() ? std::string() : app.get_subcommands().front()->get_name();
    if (o.command == "flash" && !o.watch) {
        if (o.ports.size() > 1) {
            return Finish(
                "vorlix-fw",
                Fail({}, Failure::Usage, "--port is given once, except with --watch (see vorlix-fw --help)"),
                o, env);
        }
        if (!o.ports.empty()) {
            o.port = o.ports.front();
        }
    }
    return std::nullopt;
}

// What the command asks of the bus.
BusRequest Request(const Options& o) {
    BusRequest request{.simulate = o.simulate > 0, .receivers = std::max(o.simulate, 1)};
    if (o.command == "flash" && o.simulate) {
        // The simulated receiver takes its new version from the image it is given.
        if (auto image = LoadFirmwareImage(o.file, [](const FirmwareImage&) { return false; })) {  // header
            request.versionAfterFinish =
                uint32_t{image->header.version} | (uint32_t{image->header.beta} << 16);
        }
    }
    return request;
}

// Why the trace cannot go where it was asked: the file it would replace is the firmware file, by whatever
// name (a link, another spelling of the path). Judged by identity (device and inode, volume and file index).
std::optional<std::string> TraceOverFirmware(const Options& o) {
    if (o.tracePath.empty() || o.file.empty()) {
        return std::nullopt;
    }
    // Nor the station's results, which it would empty before they were judged.
    std::error_code same;
    if (!o.resultsPath.empty() &&
        (o.resultsPath == o.tracePath ||
         (std::filesystem::equivalent(PathFromUtf8(o.tracePath), PathFromUtf8(o.resultsPath), same) &&
          !same))) {
        return "--trace " + o.tracePath + " is the results file " + o.resultsPath +
               "; give the trace another path";
    }
    std::error_code ec;  // a trace file that does not exist yet is no firmware file
    if (!std::filesystem::equivalent(PathFromUtf8(o.tracePath), PathFromUtf8(o.file), ec) || ec) {
        return std::nullopt;
    }
    return "--trace " + o.tracePath + " is the firmware file " + o.file +
           ", which the trace would overwrite; give the trace another path";
}

// --trace: the bus the command runs on, with every report sent and received also written to the file.
struct Trace {
    std::unique_ptr<TraceLog> log;
    std::unique_ptr<TraceBus> bus;  // after the log, so that it is destroyed before the log it writes to
};

// Nothing to trace without a path; fails when the file cannot be written.
Expected<Trace> StartTrace(HidBus& bus, const std::string& path) {
    Trace trace;
    if (path.empty()) {
        return trace;
    }
    auto created = TraceLog::Create(path);
    if (!created) {
        return Expected<Trace>::Fail(created.error());
    }
    trace.log = std::move(*created);
    trace.bus = std::make_unique<TraceBus>(
        bus, [log = trace.log.get()](const TraceRecord& record) { log->Write(record); });
    return trace;
}

// The `failure` records of a command that failed, as the dialogs write them into their support logs: one for
// each receiver that failed. A failure in the procedure's steps says its step and cause; one before them (no
// receiver, the file, a refusal) says the command's error kind.
void TraceFailures(const Trace& trace, const CommandResult& result) {
    if (!trace.log || !trace.bus || result.failure == Failure::None) {
        return;
    }
    auto record = [&](const TracedFailure& failed) {
        trace.bus->Stamp([&](int64_t timeUs) {
            trace.log->Write(TraceLog::FailureJson(timeUs, failed.path, failed.fields));
        });
    };
    if (result.failedReceivers.empty()) {
        record({result.receiverPath, {.cause = FailureName(result.failure), .reason = result.error}});
    }
    for (const TracedFailure& failed : result.failedReceivers) {
        record(failed);
    }
}

// The command itself, on the bus it was given.
CommandResult Dispatch(HidBus& bus, const Options& o, Environment& env, Streams& streams) {
    if (o.command == "list") {
        return RunList(bus, o, env, streams);
    }
    if (o.command == "info") {
        return RunInfo(bus, o, env, streams);
    }
    if (o.all) {
        return RunFlashAll(bus, o, env, streams);
    }
    if (o.watch) {
        return RunFlashWatch(bus, o, env, streams);
    }
    return RunFlash(bus, o, env, streams);
}

int RunCommand(const std::vector<std::string>& args, Environment& env) {
    Options o;
    if (const std::optional<int> ended = Parse(args, o, env)) {
        return *ended;
    }

    std::ostream nullStream(nullptr);
    Streams streams{o.json ? nullStream : env.out, o.json ? env.err : env.out, env.in, &env.err};

    if (o.command == "check") {
        return Finish(o.command, RunCheck(o, streams), o, env);
    }

    if (const auto error = TraceOverFirmware(o)) {
        return Finish(o.command, Fail({}, Failure::Usage, *error), o, env);
    }

    env.locks.reset();
    if (env.makeLocks && o.command == "flash") {
        env.locks = std::make_shared<RunLocks>(env.makeLocks(o.simulate > 0 ? "sim" : ""));
    }
    std::unique_ptr<HidBus> bus = env.makeBus ? env.makeBus(Request(o)) : nullptr;
    if (!bus) {
        return Finish(o.command, Fail({}, Failure::NoReceiver, "no HID bus is available"), o, env);
    }
    auto trace = StartTrace(*bus, o.tracePath);
    if (!trace) {
        const std::string error = "cannot write the trace file " + o.tracePath + ": " + trace.error();
        return Finish(o.command, Fail({}, Failure::Usage, error), o, env);
    }

    CommandResult result = Dispatch(trace->bus ? static_cast<HidBus&>(*trace->bus) : *bus, o, env, streams);
    TraceFailures(*trace, result);
    if (trace->log && !trace->log->ok()) {
        result.warnings.push_back("the trace file " + o.tracePath + " could not be written completely");
    }
    return Finish(o.command, result, o, env);
}

}  // namespace

bool OutputLost(const Environment& env) {
    return env.outputLost ? env.outputLost() : (env.out.bad() || env.err.bad());
}

RunLocks::Taken RunLocks::Take(const LockKey& key, std::ostream* verbose) {
    Taken taken;
    if (!m_locks) {
        return taken;
    }
    LockAttempt attempt = m_locks->TryLock(key);
    switch (attempt.end) {
        case LockAttempt::End::Held:
            taken.lock = std::move(attempt.lock);
            break;
        case LockAttempt::End::Busy:
            taken.busy = BusyText(key, attempt.holder);
            break;
        case LockAttempt::End::NoPlace:
            if (verbose && !m_noPlaceTold.exchange(true)) {
                *verbose << "no lock can be made for the receivers (" << attempt.reason
                         << "); going on without one, so another program could write the same receiver\n";
            }
            break;
    }
    return taken;
}

int RunCli(const std::vector<std::string>& args, Environment& env) {
    int code = ExitCode(Failure::Receiver);
    if (auto escaped = CatchEscaping([&] { code = RunCommand(args, env); })) {
        // Said plainly and ended as a failure, never by std::terminate.
        env.err << "vorlix-fw: " << *escaped << '\n';
        env.err.flush();
        return ExitCode(Failure::Receiver);
    }
    return code;
}

std::unique_ptr<HidBus> MakeDefaultBus(const BusRequest& request) {
    if (request.simulate) {
        auto bus = std::make_unique<sim::SimBus>(SystemClock());
        bus->SetRecordWire(false);  // nobody reads the simulator's own log here; --trace is the record
        for (int i = 0; i < request.receivers; ++i) {
            sim::ReceiverConfig config;
            config.versionAfterFinish = request.versionAfterFinish;
            // Each on its own port and with its own frame timing, as receivers on separate ports have.
            config.framePhase = std::chrono::microseconds(i * 1000 / request.receivers);
            bus->AddReceiver(config);
        }
        return bus;
    }
#ifdef _WIN32
    return std::make_unique<Win32HidBus>(MakeSystemWin32HidApi());
#else
    return std::make_unique<HidapiBus>(MakeSystemHidrawApi());
#endif
}

}  // namespace vorlix::cli
