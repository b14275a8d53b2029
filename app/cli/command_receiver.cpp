/*
 * Binds a command to one receiver and shows it. LocateReceiver lists the HID interfaces and lets
 * ChooseReceiver pick one by port, by node or by being alone. It then checks that the pick still
 * answers and leaves `hid` following the port alone. ReceiverJson renders a port, node, mode and
 * USB id as one object, and DebugTo turns CHid's debug lines into prefixed lines when verbose.
 */
#include "app/cli/command_receiver.h"

#include <ostream>

#include "app/cli/receiver.h"
#include "app/cli/receiver_locator.h"

namespace vorlix::cli {

CHid::DebugOutput DebugTo(bool verbose, std::ostream& human) {
    if (!verbose) {
        return {};
    }
    // The lambda holds `human` by reference, so that stream must outlive every CHid given this
    // function.
    return [&human](const std::string& line) {
        std::string l = line;
        // Trailing CR and LF are stripped so each line ends in exactly one newline; "ok\r\n"
        // prints as "debug: ok".
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
            l.pop_back();
        }
        human << "debug: " << l << '\n';
    };
}

nlohmann::ordered_json ReceiverJson(const std::string& port, const std::string& path, ReceiverMode mode,
                                    const DEVICE_IDENTITY& id) {
    return {{"port", PortJson(port)}, {"path", path}, {"mode", ModeName(mode)}, {"id", IdString(id)}};
}

nlohmann::ordered_json ReceiverJson(const CHid& hid) {
    return ReceiverJson(hid.DevicePort(), hid.DevicePath(), hid.DeviceMode(), hid.DeviceIdentity());
}

bool LocateReceiver(HidBus& bus, CHid& hid, const ReceiverTarget& target, bool single, CommandResult& r) {
    auto receivers = ListReceivers(bus);
    if (!receivers) {
        r = Fail(std::move(r), Failure::NoReceiver, "the HID interfaces cannot be listed");
        return false;
    }
    const ReceiverChoice choice = ChooseReceiver(*receivers, target.port, target.device, single);
    if (!choice.receiver) {
        r = Fail(std::move(r), choice.failure, choice.error);
        return false;
    }
    hid.SetMatch(choice.receiver->port, choice.receiver->path);
    // A receiver unplugged between the listing and this check ends the command with NoReceiver,
    // naming the one chosen.
    if (!hid.CheckDevice()) {
        r = Fail(std::move(r), Failure::NoReceiver,
                 "the receiver " + Describe(*choice.receiver) + " went away");
        return false;
    }
    // From here on it is followed by its port alone: the node changes whenever it re-enumerates.
    hid.SetMatch(choice.receiver->port);
    return true;
}

}  // namespace vorlix::cli
