#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "app/cli/cli.h"

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    // The first Ctrl-C asks for a stop at the next chunk boundary; a second one ends the process at once.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    vorlix::cli::Environment env{.out = std::cout,
                                 .err = std::cerr,
                                 .in = std::cin,
                                 .stdinIsTerminal = isatty(STDIN_FILENO) == 1,
                                 .stdoutIsTerminal = isatty(STDOUT_FILENO) == 1,
                                 .makeBus = vorlix::cli::MakeDefaultBus,
                                 .interrupted = [] { return g_interrupted.load(); }};
    return vorlix::cli::RunCli(args, env);
}
