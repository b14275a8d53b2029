#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/cli/exit_code.h"
#include "device/chid.h"
#include "protocol/update_protocol.h"

namespace vorlix::cli {

using namespace std::chrono_literals;

inline constexpr Clock::Duration RESCAN_INTERVAL = 50ms;
// How long after a receiver appeared "permission denied" is taken for udev still applying the rule.
inline constexpr Clock::Duration PERMISSION_GRACE = 1s;

inline constexpr const char* UDEV_RULE_FILE = "70-vorlix-receiver.rules";
inline constexpr const char* UDEV_RELOAD_COMMAND =
    "sudo udevadm control --reload-rules && sudo udevadm trigger --action=add --subsystem-match=hidraw";

const char* ModeName(uint16_t productId);
std::string IdString(const DEVICE_IDENTITY& id);  // "1d7a:3109"

// Opens the receiver that `hid` found. "Permission denied" is tried again every 50 ms until a second has
// passed since `appearedAt`; every other error counts at once.
OpenError OpenReceiver(CHid& hid, Clock::TimePoint appearedAt, const std::function<bool()>& interrupted);

// The failure class and line for an open that failed.
Failure OpenFailureClass(OpenError e);
std::string OpenFailureText(OpenError e, const std::string& path);

enum class WaitEnd { Found, TimedOut, Interrupted };

// Rescans every 50 ms until the receiver is listed with `productId`, for at most `timeout`. On Found, `hid`
// holds its path and `appearedAt` the time it was first seen.
WaitEnd WaitForReceiver(CHid& hid, uint16_t productId, Clock::Duration timeout,
                        const std::function<bool()>& interrupted, Clock::TimePoint& appearedAt);

}  // namespace vorlix::cli
