#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "text/utf16.h"

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Runs on a thread of its own that the system starts for the event. The first Ctrl-C (or Ctrl-Break) asks for
// a stop at the next chunk boundary; a second one is left to the default handler, which ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    return g_interrupted.exchange(true) ? FALSE : TRUE;
}

// Whether stdout is a console that takes cursor movement; the console is asked to, where it can.
bool TerminalTakesEscapes() {
    if (_isatty(_fileno(stdout)) == 0) {
        return false;
    }
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(out, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING ||
                                          SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // The program writes UTF-8; a console shows it as such only when told.
    SetConsoleOutputCP(CP_UTF8);
    // Every line is out when it is written, so that a pipe or a log file follows a run. This C runtime
    // buffers whole blocks for _IOLBF, so stdout is not buffered at all.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(vorlix::Utf8FromWide(argv[i]));
    }
    vorlix::cli::Environment env{.out = std::cout,
                                 .err = std::cerr,
                                 .in = std::cin,
                                 .stdinIsTerminal = _isatty(_fileno(stdin)) != 0,
                                 .stdoutIsTerminal = TerminalTakesEscapes(),
                                 .makeBus = vorlix::cli::MakeDefaultBus,
                                 .interrupted = [] { return g_interrupted.load(); }};
    return vorlix::cli::RunCli(args, env);
}
