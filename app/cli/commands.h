#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/exit_code.h"

namespace vorlix::cli {

struct Options {
    bool simulate = false;
    bool json = false;
    bool verbose = false;
    std::string tracePath;
    std::string command;
    std::string file;
    bool yes = false;
    double bootTimeoutSeconds = 10.0;
};

// Where a command writes. `report` is its answer in words (a null stream under --json); `human` is running
// commentary and prompts (stderr under --json, so that stdout holds the JSON alone).
struct Streams {
    std::ostream& report;
    std::ostream& human;
    std::istream& in;
};

// How a command ended: the failure class, one line saying why, and the fields of its JSON object.
struct CommandResult {
    Failure failure = Failure::None;
    std::string error;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    std::vector<std::string> warnings;
};

CommandResult RunList(HidBus& bus, const Options& options, Streams& s);
CommandResult RunInfo(HidBus& bus, const Options& options, Environment& env, Streams& s);
CommandResult RunCheck(const Options& options, Streams& s);
CommandResult RunFlash(HidBus& bus, const Options& options, Environment& env, Streams& s);

}  // namespace vorlix::cli
