/*
 * Lists the receivers on the bus and picks the one a command works on. ListReceivers folds the
 * enumerated interfaces to one per port. ChooseReceiver searches that list by port, then by node,
 * and otherwise takes the first one. Describe names each entry in the messages ChooseReceiver
 * builds.
 */
#include "app/cli/receiver_locator.h"

#include <algorithm>

#include "app/cli/receiver.h"
#include "device/chid.h"

namespace vorlix::cli {

std::optional<std::vector<HidInterfaceInfo>> ListReceivers(HidBus& bus) {
    auto interfaces = bus.Enumerate();
    // A failed enumeration is kept apart from an empty one, which still returns an empty list.
    if (!interfaces) {
        return std::nullopt;
    }
    return OneInterfacePerPort(std::move(*interfaces));
}

std::string Describe(const HidInterfaceInfo& receiver) {
    return (receiver.port.empty() ? std::string("(port unknown)") : receiver.port) + " " + receiver.path +
           " " + ModeName(ReceiverModeOf(receiver).value_or(ReceiverMode::Normal));
}

ReceiverChoice ChooseReceiver(const std::vector<HidInterfaceInfo>& receivers, const std::string& port,
                              const std::string& node, bool single) {
    ReceiverChoice c;
    auto pick = [&](auto matches, const std::string& what) {
        auto it = std::find_if(receivers.begin(), receivers.end(), matches);
        if (it == receivers.end()) {
            c.failure = Failure::NoReceiver;
            c.error = "no receiver " + what;
        } else {
            c.receiver = *it;
        }
        // Either the receiver or the failure and its error are set in the returned choice, never
        // both.
        return c;
    };
    // A given port wins over a given node; each is matched exactly, and the first match in list
    // order is taken.
    if (!port.empty()) {
        return pick([&](const HidInterfaceInfo& r) { return r.port == port; }, "on port " + port);
    }
    if (!node.empty()) {
        return pick([&](const HidInterfaceInfo& r) { return r.path == node; }, "at " + node);
    }
    if (receivers.empty()) {
        c.failure = Failure::NoReceiver;
        c.error = "no receiver found";
        return c;
    }
    // Without `single`, the first receiver is taken even when several are present.
    if (single && receivers.size() > 1) {
        c.failure = Failure::Usage;
        c.error = std::to_string(receivers.size()) + " receivers present (";
        for (size_t i = 0; i < receivers.size(); ++i) {
            c.error += (i ? ", " : "") + Describe(receivers[i]);
        }
        c.error += "): choose one with --port PORT or --device NODE, or write them all with --all";
        return c;
    }
    c.receiver = receivers.front();
    return c;
}

}  // namespace vorlix::cli
