#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/process_environment.h"
#include "text/utf16.h"

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Set when the command has ended and written its records; the handler of a closing console waits for it.
HANDLE g_ended = nullptr;

// Runs on a thread of its own that the system starts for the event. Every Ctrl-C or Ctrl-Break is the same
// request: stop at the next chunk boundary and write every record; a second one never ends the process at
// once. Closing the console window, logging off and shutting down ask for the same stop, but the system
// ends the process when this handler returns (or at the latest about 5 s after the close), so the handler
// waits for the command's end within that time: the stop is bounded by one chunk.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_interrupted.store(true);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_interrupted.store(true);
            if (g_ended) {
                WaitForSingleObject(g_ended, 4500);
            }
            return TRUE;
        default:
            return FALSE;
    }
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
    g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
    vorlix::cli::Environment env = vorlix::cli::ProcessEnvironment(
        g_interrupted, {.stdinIsTerminal = _isatty(_fileno(stdin)) != 0,
                        .stdoutIsTerminal = TerminalTakesEscapes(),
                        .columns = [] {
                            CONSOLE_SCREEN_BUFFER_INFO info{};
                            return GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)
                                       ? int{info.srWindow.Right} - int{info.srWindow.Left} + 1
                                       : 0;
                        }});
    const int code = vorlix::cli::RunCli(args, env);
    std::fflush(stdout);
    if (g_ended) {
        SetEvent(g_ended);  // every record is written: a closing console may end the process now
    }
    return code;
}
