#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_bus.h"
#include "text/texts.h"

namespace vorlix::cli {

// What a command needs of the bus it runs on.
struct BusRequest {
    bool simulate = false;
    int receivers = 1;  // how many simulated receivers
    // For the simulated receiver: the version it reports after a finished update (the file's).
    std::optional<uint32_t> versionAfterFinish;
};

using BusFactory = std::function<std::unique_ptr<HidBus>(const BusRequest&)>;

// Everything the command line touches outside itself, so that commands run in tests without a process, a
// terminal, hardware or signals.
struct Environment {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool stdinIsTerminal = false;
    bool stdoutIsTerminal = false;  // a terminal that takes cursor movement: bars and a board in place
    BusFactory makeBus;
    // True once the user asked to stop (Ctrl-C). Polled between chunks and while waiting for the receiver.
    std::function<bool()> interrupted;
    // The language of the texts the command line shares with the dialog (the confirmation, "Firmware
    // upgraded!").
    LanguageSource language = SystemUiLanguage;
};

// Runs one command line (without the program name) and returns the exit status.
int RunCli(const std::vector<std::string>& args, Environment& env);

// The system's HID bus for hardware (the HID class driver on Windows, hidraw elsewhere), or the simulated
// receiver on the steady clock for --simulate.
std::unique_ptr<HidBus> MakeDefaultBus(const BusRequest& request);

}  // namespace vorlix::cli
