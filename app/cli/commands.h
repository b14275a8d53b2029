#pragma once

#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/exit_code.h"
#include "device/chid.h"

namespace vorlix::cli {

struct FileReport;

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

CommandResult RunList(HidBus& bus, const Options& options, Environment& env, Streams& s);
CommandResult RunInfo(HidBus& bus, const Options& options, Environment& env, Streams& s);
CommandResult RunCheck(const Options& options, Streams& s);
CommandResult RunFlash(HidBus& bus, const Options& options, Environment& env, Streams& s);

// A port in JSON: null when the backend cannot tell.
inline nlohmann::ordered_json PortJson(const std::string& port) {
    return port.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(port);
}

// How one receiver's update is watched when several run at once (flash --all).
struct FlashHooks {
    const FileReport* judgedFile = nullptr;  // the file as judged once for all; nullptr: judge it here
    std::function<void(const std::string& state)> state;
    std::function<void(uint32_t acknowledged, uint32_t total)> transfer;
    // Asked once a receiver in normal mode is identified, before anything changes it: whether to write it.
    // A decline ends the flash there, with `failure` (None: a skip that is no failure) and `reason`.
    struct Decline {
        std::string result;  // a word for the record: "current", "newer"
        Failure failure = Failure::None;
        std::string reason;
    };
    std::function<std::optional<Decline>(uint32_t deviceVersion)> beforeWriting;
};

// A flash's file, judged by every rule before the receiver is asked to change anything: the report of an
// accepted file, or nullopt with the failure in `r`.
std::optional<FileReport> JudgeFlashFile(const Options& options, CommandResult& r);
// Says which file a flash writes: its version in the JSON, a line for the user.
void AnnounceFlashFile(const FileReport& file, const Options& options, Streams& s, CommandResult& r);

// Asks on the terminal before anything is written; the reason it was not confirmed, or nullopt when it was.
// Without a terminal to ask on, nothing is confirmed.
std::optional<std::string> AskBeforeWriting(const std::string& question, Environment& env, Streams& s);

// flash for the receiver the options name (by --port or --device, else the only one present).
CommandResult FlashReceiver(HidBus& bus, const Options& options, Environment& env, Streams& s,
                            const FlashHooks& hooks);

// The receiver a command is aimed at, bound to `hid`; false with the failure in `r` when there is none.
// With `single`, several receivers and none named is a usage error.
bool LocateReceiver(HidBus& bus, CHid& hid, const Options& options, bool single, CommandResult& r);

}  // namespace vorlix::cli
