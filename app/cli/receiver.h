#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/cli/exit_code.h"
#include "device/chid.h"
#include "firmware/receiver_identity.h"
#include "protocol/update_protocol.h"

namespace vorlix::cli {

using namespace std::chrono_literals;

inline constexpr const char* UDEV_RULE_FILE = "70-vorlix-receiver.rules";
inline constexpr const char* UDEV_RELOAD_COMMAND =
    "sudo udevadm control --reload-rules && sudo udevadm trigger --action=add --subsystem-match=hidraw";

const char* ModeName(ReceiverMode mode);

// Orders a receiver's version record against a file's version and beta: below 0 when the receiver's is
// older, 0 when they are the same, above 0 when it is newer. Within one version every beta comes before the
// release (beta 0).
int CompareVersions(uint32_t record, uint16_t versionX100, uint16_t beta);
std::string IdString(const DEVICE_IDENTITY& id);  // "1d7a:3109"

// The receiver `hid` is matched to, identified; "permission denied" is tried again until ACCESS_GRACE after
// `appearedAt`.
ReceiverIdentity IdentifyForCli(CHid& hid, UpdateProtocol& protocol, Clock::TimePoint appearedAt,
                                const std::function<bool()>& interrupted);

// The failure class and line for an identification that did not find a supported receiver (`what`, e.g.
// "identify" or "boot mode", leads the line of an unanswered query).
Failure IdentityFailureClass(const ReceiverIdentity& id);
std::string IdentityFailureText(const ReceiverIdentity& id, const std::string& what);

// The failure class and line for an open that failed.
Failure OpenFailureClass(OpenError e);
std::string OpenFailureText(OpenError e, const std::string& path);

enum class WaitEnd { Found, TimedOut, Interrupted };

// Rescans every RESCAN_INTERVAL until the receiver is listed in `mode`, for at most `timeout`. On Found,
// `hid` holds its path and `appearedAt` the time it was first seen.
WaitEnd WaitForReceiver(CHid& hid, ReceiverMode mode, Clock::Duration timeout,
                        const std::function<bool()>& interrupted, Clock::TimePoint& appearedAt);

}  // namespace vorlix::cli
