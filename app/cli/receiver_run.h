#pragma once

#include <optional>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/command.h"
#include "app/cli/flash_command.h"
#include "app/cli/run_result.h"

namespace vorlix::cli {

// One receiver's flash among several (flash --all, flash --watch), as its worker ended it.
struct ReceiverRun {
    HidInterfaceInfo receiver;  // as it was listed when its worker started
    FlashOutcome outcome;
    Clock::Duration time{};  // from the worker's start to its end
    std::string log;         // its commentary (with -v its steps), kept for the end of its run

    // Its version before the flash, when it told it (in normal mode).
    std::optional<uint32_t> OldVersion() const {
        return outcome.receiver ? outcome.receiver->version : std::nullopt;
    }
    RunResult Result() const;
};

// The worker of one receiver among several: this receiver alone, followed by its port (`request`'s target is
// replaced by it, and it is written without asking, the run having asked once), with its commentary kept in
// its log and its progress given to `hooks`. Whatever escapes its flash fails it alone. A receiver whose port
// cannot be told is not flashed: it could not be followed through boot mode.
ReceiverRun RunWorker(HidBus& bus, Environment& env, const HidInterfaceInfo& receiver,
                      const FlashRequest& request, const FlashHooks& hooks);

}  // namespace vorlix::cli
