#pragma once

// What vorlix-fw's main() gives the command line on every system: the process's standard streams, the
// system's HID bus and receiver locks, the stop request that the system's signal or console handler sets,
// and whether the output could not be written. The terminal's properties are each system's own and come in.

#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include "app/cli/cli.h"

namespace vorlix::cli {

struct Terminal {
    bool stdinIsTerminal = false;
    bool stdoutIsTerminal = false;  // one that takes cursor movement
    std::function<int()> columns;   // the width on stdout now; 0 when it cannot tell
};

inline Environment ProcessEnvironment(const std::atomic<bool>& interrupted, Terminal terminal) {
    return Environment{
        .out = std::cout,
        .err = std::cerr,
        .in = std::cin,
        .stdinIsTerminal = terminal.stdinIsTerminal,
        .stdoutIsTerminal = terminal.stdoutIsTerminal,
        .makeBus = MakeDefaultBus,
        .interrupted = [&interrupted] { return interrupted.load(); },
        .makeLocks =
            [](const std::string& space) {
                return MakeSystemReceiverLocks({"vorlix-fw", space});
            },
        .outputLost =
            [] { return std::cout.bad() || std::cerr.bad() || std::ferror(stdout) || std::ferror(stderr); },
        .terminalColumns = std::move(terminal.columns),
        .locks = nullptr};
}

}  // namespace vorlix::cli
