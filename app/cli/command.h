#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/exit_code.h"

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

// Where a command writes. `report` is its answer in words (a null stream under --json); `human` is running
// commentary and prompts (stderr under --json, so that stdout holds the JSON alone).
struct Streams {
    std::ostream& report;
    std::ostream& human;
    std::istream& in;
    std::ostream* verbose = nullptr;  // -v's lines (stderr); nullptr: with `human`

    std::ostream& Verbose() { return verbose ? *verbose : human; }
};

// How a command ended: the failure class, one line saying why, and the fields of its JSON object.
struct CommandResult {
    Failure failure = Failure::None;
    std::string error;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    std::vector<std::string> warnings;
};

// `r` ended by `failure`, with `error` as its one line.
inline CommandResult Fail(CommandResult r, Failure failure, std::string error) {
    r.failure = failure;
    r.error = std::move(error);
    return r;
}

}  // namespace vorlix::cli
