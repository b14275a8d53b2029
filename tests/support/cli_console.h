#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "tests/support/borrowed_bus.h"
#include "tests/support/fixed_language.h"

namespace vorlix::test {

// What a test gives the command line and reads back: its streams, whether they are terminals and the Ctrl-C
// flag, with the texts in English. The test keeps the bus; the command line borrows it.
struct CliConsole {
    std::ostringstream out, err;
    std::istringstream in;
    bool stdinIsTerminal = false;
    bool stdoutIsTerminal = false;
    std::function<bool()> interrupted;
    int columns = 0;  // the terminal's width; 0: it cannot tell

    // Runs a command line with stdout and stderr emptied first; every bus it asks for comes from `makeBus`.
    int Run(const std::vector<std::string>& args, cli::BusFactory makeBus) {
        out.str({});
        err.str({});
        cli::Environment env{.out = out,
                             .err = err,
                             .in = in,
                             .stdinIsTerminal = stdinIsTerminal,
                             .stdoutIsTerminal = stdoutIsTerminal,
                             .makeBus = std::move(makeBus),
                             .interrupted = interrupted,
                             .language = FixedLanguage(LANG_EN_US),
                             .terminalColumns = [this] { return columns; }};
        return cli::RunCli(args, env);
    }
    int Run(const std::vector<std::string>& args, HidBus& bus) {
        return Run(args, [&bus](const cli::BusRequest&) { return std::make_unique<BorrowedBus>(bus); });
    }
};

}  // namespace vorlix::test
