#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/chid.h"
#include "firmware/version_text.h"
#include "protocol/update_protocol.h"
#include "update/step_failure.h"

namespace vorlix {

using namespace std::chrono_literals;

// How long the receiver has after the boot request to come back in boot mode.
inline constexpr Clock::Duration BOOT_MODE_WAIT = 10s;
// How long "permission denied" after a receiver appeared is taken for udev still applying the rule.
inline constexpr Clock::Duration ACCESS_GRACE = 1s;
// How soon a receiver that may not be opened is tried again by a dialog; each attempt that fails doubles the
// wait, up to the longest, so that a dialog left open keeps its support log short. The command line, which
// waits for one receiver, tries every RESCAN_INTERVAL.
inline constexpr Clock::Duration ACCESS_RETRY = 500ms;
inline constexpr Clock::Duration ACCESS_RETRY_LONGEST = 4s;
inline constexpr Clock::Duration RESCAN_INTERVAL = 50ms;

// What one look at the receiver found.
enum class Identified {
    Absent,        // no receiver
    AccessDenied,  // present, but this user may not open it
    CannotOpen,    // present, but the open failed otherwise
    NoAnswer,      // opened, but GET_INFO (normal mode) or GET_TYPE (boot mode) was not answered
    OtherType,     // it answered with a type this program cannot write
    Supported,     // of the supported type, in `mode`
};

struct ReceiverIdentity {
    Identified what = Identified::Absent;
    ReceiverMode mode = ReceiverMode::Normal;
    std::string path;
    std::string port;
    uint16_t type = 0;      // when it answered
    VersionRecord version;  // normal mode, when it answered
    StepFailure failure;    // why, for AccessDenied, CannotOpen and NoAnswer

    ReceiverKey Key() const { return {port, path, mode}; }
    bool Supported() const { return what == Identified::Supported; }
    bool Answered() const { return what == Identified::Supported || what == Identified::OtherType; }
};

struct IdentifyOptions {
    // When set, a refused open is tried again every RESCAN_INTERVAL until ACCESS_GRACE after this time (the
    // command line, which can wait); otherwise it is tried once (a dialog, which tries again from its timer).
    std::optional<Clock::TimePoint> appearedAt;
    std::function<bool()> interrupted;
};

// The one identification of the receiver, for every front end: the search (CheckDevice, within the match
// `hid` was given), the open, GET_INFO in normal mode or GET_TYPE in boot mode, and the type check. Nothing
// it sends changes the receiver.
[[nodiscard]] ReceiverIdentity IdentifyReceiver(CHid& hid, UpdateProtocol& protocol,
                                                const IdentifyOptions& options = {});

}  // namespace vorlix
