#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/cli/exit_code.h"
#include "device/chid.h"
#include "protocol/update_protocol.h"
#include "update/receiver_identity.h"

namespace vorlix::cli {

using namespace std::chrono_literals;

const char* ModeName(ReceiverMode mode);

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
