/*
 * Identifies the one receiver the options select and reports it. LocateReceiver picks the receiver
 * and fills the failure when there is none; IdentifyForCli then asks for its identity. Normal mode
 * gives the version, beta flag and raw version record, while boot mode leaves the version null. An
 * unsupported type is still written to the JSON and the text before the command fails.
 */
#include "app/cli/info_command.h"

#include <ostream>

#include "app/cli/command_receiver.h"
#include "app/cli/receiver.h"
#include "firmware/version_text.h"

namespace vorlix::cli {

CommandResult RunInfo(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    CommandResult r;
    CHid hid(bus, DebugTo(options.verbose, s.Verbose()));
    UpdateProtocol protocol(hid);
    if (!LocateReceiver(bus, hid, {options.port, options.device}, false, r)) {
        return r;
    }
    r.json = ReceiverJson(hid);
    r.receiverPath = hid.DevicePath();
    s.report << "receiver: " << hid.DevicePath() << " (" << IdString(hid.DeviceIdentity()) << ")\n"
             << "mode:     " << ModeName(hid.DeviceMode()) << '\n';

    const ReceiverIdentity id = IdentifyForCli(hid, protocol, bus.GetClock().Now(), env.interrupted);
    if (!id.Answered()) {
        // A receiver that did not answer still leaves the fields from ReceiverJson in the result,
        // but the command fails with the class and text its identity gives.
        return Fail(r, IdentityFailureClass(id), IdentityFailureText(id, ""));
    }
    const char* supported = id.Supported() ? " (supported)" : " (not supported)";
    if (id.mode == ReceiverMode::Normal) {
        r.json["version"] = id.version.Number();
        r.json["beta"] = id.version.Beta();
        r.json["version_record"] = id.version.Raw();
        s.report << "type:     " << Hex(id.type, 4) << supported << '\n'
                 << "version:  " << r.json["version"].get<std::string>() << '\n'
                 << "beta:     " << id.version.Beta() << '\n';
    } else {
        r.json["version"] = nullptr;
        s.report << "type:     " << Hex(id.type, 4) << supported << '\n'
                 << "version:  unknown in boot mode\n";
    }
    r.json["type"] = Hex(id.type, 4);
    r.json["supported"] = id.Supported();
    // Checked only after type and support are in the JSON, so a failing run still reports what was
    // found.
    if (!id.Supported()) {
        return Fail(r, IdentityFailureClass(id), IdentityFailureText(id, ""));
    }
    return r;
}

}  // namespace vorlix::cli
