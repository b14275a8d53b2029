#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cli/exit_code.h"
#include "device/hid_bus.h"

namespace vorlix::cli {

// The receivers present, one per USB port (a receiver with several interfaces is one receiver), in
// enumeration order; nullopt when the interfaces cannot be listed.
std::optional<std::vector<HidInterfaceInfo>> ListReceivers(HidBus& bus);

// Which receiver a command is aimed at: the one on `port`, the one at `node`, or else the first one. With
// `single` and neither named, more than one present is a usage error that lists them.
struct ReceiverChoice {
    std::optional<HidInterfaceInfo> receiver;
    Failure failure = Failure::None;
    std::string error;
};

ReceiverChoice ChooseReceiver(const std::vector<HidInterfaceInfo>& receivers, const std::string& port,
                              const std::string& node, bool single);

// "1-2.3 /dev/hidraw4 normal", for messages that name a receiver.
std::string Describe(const HidInterfaceInfo& receiver);

// How the receivers of several at once are named (boards, tables, messages) and told apart: the port, or the
// node when the backend cannot tell the port.
inline std::string ReceiverName(const HidInterfaceInfo& receiver) {
    return receiver.port.empty() ? receiver.path : receiver.port;
}

}  // namespace vorlix::cli
