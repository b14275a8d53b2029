#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/cli/cli.h"

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

// Whether stdout is a terminal that takes cursor movement: not a file or a pipe, and not one that says it is
// dumb (an editor's shell buffer, a serial console).
bool TerminalTakesEscapes() {
    if (isatty(STDOUT_FILENO) != 1) {
        return false;
    }
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The first Ctrl-C asks for a stop at the next chunk boundary; a second one ends the process at once.
    // SIGTERM (timeout, systemd, a session ending) and SIGHUP (a closing terminal) ask for the same stop: a
    // run killed mid-chunk would leave the receiver with half an erase and no word on what to do.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    // Every line is out when it is written, so that a pipe or a log file follows a run, and a killed one
    // keeps what was said.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    std::vector<std::string> args(argv + 1, argv + argc);
    vorlix::cli::Environment env{.out = std::cout,
                                 .err = std::cerr,
                                 .in = std::cin,
                                 .stdinIsTerminal = isatty(STDIN_FILENO) == 1,
                                 .stdoutIsTerminal = TerminalTakesEscapes(),
                                 .makeBus = vorlix::cli::MakeDefaultBus,
                                 .interrupted = [] { return g_interrupted.load(); }};
    return vorlix::cli::RunCli(args, env);
}
