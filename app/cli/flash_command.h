#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/command.h"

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
        std::string result;  // a word for the record: "current", "newer"
        Failure failure = Failure::None;
        std::string reason;
    };
    std::function<std::optional<Decline>(uint32_t deviceVersion)> beforeWriting;
};

// flash for the receiver the options name (by --port or --device, else the only one present).
CommandResult FlashReceiver(HidBus& bus, const Options& options, Environment& env, Streams& s,
                            const FlashHooks& hooks);

}  // namespace vorlix::cli
