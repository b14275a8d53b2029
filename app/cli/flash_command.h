#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/command.h"
#include "app/cli/run_result.h"
#include "device/chid.h"
#include "update/step_failure.h"

namespace vorlix::cli {

struct FileReport;

// flash: the one receiver the options name (or the only one present).
CommandResult RunFlash(HidBus& bus, const Options& options, Environment& env, Streams& s);

// How one receiver's update is watched when several run at once (flash --all).
struct FlashHooks {
    const FileReport* judgedFile = nullptr;  // the file as judged once for all; nullptr: judge it here
    std::function<void(const std::string& state)> state;
    std::function<void(uint32_t acknowledged, uint32_t total)> transfer;
    // Asked once a receiver in normal mode is identified, before anything changes it: whether to write it.
    // A decline ends the flash there, with `failure` (None: a skip that is no failure) and `reason`.
    struct Decline {
        RunResult result = RunResult::Current;  // Current or Newer
        Failure failure = Failure::None;
        std::string reason;
    };
    std::function<std::optional<Decline>(uint32_t deviceVersion)> beforeWriting;
};

// The receiver a flash was aimed at, as it was found before anything changed it.
struct FlashedReceiver {
    std::string port;  // empty when the backend cannot tell
    std::string path;
    ReceiverMode mode = ReceiverMode::Normal;
    DEVICE_IDENTITY id{};
    std::optional<uint16_t> type;  // what it answered in normal mode
    bool identified = false;       // of the supported type, so its version is known (or known to be unknown)
    std::optional<uint32_t> version;  // its version record; none in boot mode
    std::string serial;               // its USB serial number; empty where it has none
};

// How one flash ended and what it found and did on the way, as values: flash's JSON, and flash --all's and
// the station's records of each receiver, are made from them.
struct FlashOutcome {
    Failure failure = Failure::None;
    std::string error;
    std::vector<std::string> warnings;

    std::string file;
    std::optional<FlashedReceiver> receiver;  // once one was located
    std::optional<std::string> fileVersion;   // once the file was accepted
    std::optional<uint16_t> refusedType;      // a receiver of another type, which was left alone
    std::optional<RunResult> skipped;         // not written by the version rule: Current, Newer
    std::optional<std::string> bootPath;      // the node it was written at, in boot mode
    struct Written {
        uint32_t writeLength = 0;
        uint32_t acknowledged = 0;
    };
    std::optional<Written> written;           // once the write ran, to its end or not
    std::optional<StepFailure> writeFailure;  // the step the write failed at
    std::optional<uint32_t> newVersion;       // the version record it reported back in normal mode
    bool versionMatches = false;              // with newVersion: it is the file's
    // While it was expected back (in boot mode after the boot request, in normal mode after FINISH), another
    // receiver came on its port in its place (another type; after FINISH also another version or another USB
    // serial number): which, in words. That one is a plug of its own.
    std::optional<std::string> replaced;
};

// flash for the receiver the request names (by port or node, else the only one present).
FlashOutcome FlashReceiver(HidBus& bus, const FlashRequest& request, Environment& env, Streams& s,
                           const FlashHooks& hooks);

// flash's JSON object (less the fields every command has).
nlohmann::ordered_json FlashJson(const FlashOutcome& outcome);

// The trace's failure record of a flash that failed: at the node it was written at in boot mode, else the one
// it was found at, else `path`; with the step and cause where the write failed, else the error kind.
TracedFailure TracedFailureOf(const FlashOutcome& outcome, const std::string& path);

}  // namespace vorlix::cli
