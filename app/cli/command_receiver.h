#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

#include "app/cli/command.h"
#include "device/chid.h"

namespace vorlix::cli {

// The receiver a command talks to: found and bound, its -v lines, and how it appears in the JSON.

// The receiver a command is aimed at, bound to `hid`; false with the failure in `r` when there is none.
// With `single`, several receivers and none named is a usage error.
bool LocateReceiver(HidBus& bus, CHid& hid, const ReceiverTarget& target, bool single, CommandResult& r);

// With -v, each of CHid's debug lines as one "debug: " line on `human`; nothing otherwise.
CHid::DebugOutput DebugTo(bool verbose, std::ostream& human);

// A port in JSON: null when the backend cannot tell.
inline nlohmann::ordered_json PortJson(const std::string& port) {
    return port.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(port);
}

// A receiver by its port, node, mode and USB id; or the one `hid` is bound to.
nlohmann::ordered_json ReceiverJson(const std::string& port, const std::string& path, ReceiverMode mode,
                                    const DEVICE_IDENTITY& id);
nlohmann::ordered_json ReceiverJson(const CHid& hid);

}  // namespace vorlix::cli
