/*
 * Lists every receiver on the bus, both as JSON entries and as a text table. Each interface's mode
 * comes from ReceiverModeOf, with normal when it gives none. Only normal-mode receivers are asked,
 * with one identity query through a CHid matched to that interface's port and path. A receiver
 * that vanishes or gives no answer adds a warning and keeps "?" for type and version; boot-mode
 * receivers show "-". An empty list fails with NoReceiver after the JSON array is set.
 */
#include "app/cli/list_command.h"

#include "app/cli/command_receiver.h"
#include "app/cli/receiver.h"
#include "app/cli/receiver_locator.h"
#include "app/cli/text_table.h"
#include "firmware/version_text.h"

namespace vorlix::cli {

CommandResult RunList(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    CommandResult r;
    auto receivers = ListReceivers(bus);
    if (!receivers) {
        return Fail(r, Failure::NoReceiver, "the HID interfaces cannot be listed");
    }
    r.json["receivers"] = nlohmann::ordered_json::array();
    TextTable table({"PORT", "NODE", "MODE", "ID", "TYPE", "VERSION"});
    for (const auto& itf : *receivers) {
        const DEVICE_IDENTITY id{itf.vendorId, itf.productId};
        const ReceiverMode mode = ReceiverModeOf(itf).value_or(ReceiverMode::Normal);
        nlohmann::ordered_json j = {
            {"port", PortJson(itf.port)}, {"path", itf.path}, {"mode", ModeName(mode)},
            {"id", IdString(id)},         {"type", nullptr},  {"version", nullptr}};
        std::string type = "-", version = "-";
        if (mode == ReceiverMode::Normal) {
            // One GET_INFO each; a receiver that cannot be asked is still listed.
            type = version = "?";
            CHid hid(bus, DebugTo(options.verbose, s.Verbose()));
            hid.SetMatch(itf.port, itf.path);
            UpdateProtocol protocol(hid);
            const ReceiverIdentity identity =
                IdentifyForCli(hid, protocol, bus.GetClock().Now() - ACCESS_GRACE, env.interrupted);
            if (identity.what == Identified::Absent) {
                r.warnings.push_back(itf.path + " went away while it was listed");
            } else if (!identity.Answered()) {
                // A NoAnswer warning is led by the interface path; any other failure's text stands
                // alone.
                r.warnings.push_back(identity.what == Identified::NoAnswer
                                         ? itf.path + ": " + IdentityFailureText(identity, "")
                                         : IdentityFailureText(identity, ""));
            } else {
                type = Hex(identity.type, 4);
                version = identity.version.Text();
                j["type"] = type;
                j["version"] = version;
            }
        }
        r.json["receivers"].push_back(std::move(j));
        // An unknown port shows as "?" in the table, while the JSON keeps what PortJson gives.
        table.Add({itf.port.empty() ? "?" : itf.port, itf.path, ModeName(mode), IdString(id), type, version});
    }
    // Checked after the loop, so a failed command still carries an empty receivers array in its
    // JSON; the table is not printed then.
    if (receivers->empty()) {
        return Fail(r, Failure::NoReceiver, "no receiver found");
    }
    table.Print(s.report);
    return r;
}

}  // namespace vorlix::cli
