#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/exit_code.h"
#include "app/trace_log.h"

namespace vorlix::cli {

// What every command is given (its options and streams) and what it returns.

struct Options {
    int simulate = 0;  // simulated receivers; 0 for hardware
    bool json = false;
    bool verbose = false;
    std::string tracePath;
    std::string command;
    std::string file;
    bool yes = false;
    double bootTimeoutSeconds = 10.0;
    std::string port;    // --port: the receiver on this USB port
    std::string device;  // --device: the receiver at this node
    bool all = false;    // flash --all
    // flash --watch: the flashing station.
    bool watch = false;
    std::vector<std::string> ports;  // --port, once or more (--watch); the first is `port` otherwise
    int count = 0;                   // end after this many receivers were handled; 0: no end
    double idleTimeoutSeconds = 0;   // end after so long with nothing plugged in; 0: no end
    bool allowReinstall = false;
    bool allowOlder = false;
    std::string resultsPath;
};

// Which receiver a command is aimed at: the one on `port`, the one at `device`, or else the only one.
struct ReceiverTarget {
    std::string port;
    std::string device;
};

// What one receiver's flash is asked to do, below the parser: all FlashReceiver reads.
struct FlashRequest {
    std::string file;
    ReceiverTarget target;
    double bootTimeoutSeconds = 10.0;
    bool confirmed = false;  // --yes: written without asking
    bool verbose = false;    // -v: the steps and the link's debug lines
    bool json = false;       // --json: no bar drawn in place, whatever stdout is

    static FlashRequest From(const Options& options) {
        return {options.file,
                {options.port, options.device},
                options.bootTimeoutSeconds,
                options.yes,
                options.verbose,
                options.json};
    }
};

// Where a command writes. `report` is its answer in words (a null stream under --json); `human` is running
// commentary and prompts (stderr under --json, so that stdout holds the JSON alone).
struct Streams {
    std::ostream& report;
    std::ostream& human;
    std::istream& in;
    std::ostream* verbose = nullptr;  // -v's lines (stderr); nullptr: with `human`

    std::ostream& Verbose() { return verbose ? *verbose : human; }
};

// One `failure` record of the trace: the receiver's node (empty when none was found) and where and why.
struct TracedFailure {
    std::string path;
    FailureFields fields;
};

// How a command ended: the failure class, one line saying why, and the fields of its JSON object, each
// written from the command's own typed outcome. `failedReceivers`: the trace's failure records of the
// receivers that failed, typed as the outcome gave them; when a failed command has none, its one record is
// the command's own (`receiverPath`, its error kind and error).
struct CommandResult {
    Failure failure = Failure::None;
    std::string error;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    std::vector<std::string> warnings;
    std::vector<TracedFailure> failedReceivers;
    std::string receiverPath;
};

// `r` ended by `failure`, with `error` as its one line.
inline CommandResult Fail(CommandResult r, Failure failure, std::string error) {
    r.failure = failure;
    r.error = std::move(error);
    return r;
}

}  // namespace vorlix::cli
