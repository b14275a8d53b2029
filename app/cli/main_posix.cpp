#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cli/process_environment.h"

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
    // Every Ctrl-C, SIGTERM (timeout, systemd, a session ending) and SIGHUP (a closing terminal, which sends
    // more than one) is the same request: stop at the next chunk boundary and write every record. A second
    // signal never ends the process at once: a run killed mid-chunk would leave the receiver with half an
    // erase and no word on what to do, and the stop is bounded by one chunk anyway.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    // Output never decides an update: a reader that went away (`| head`) makes writes fail, which the
    // command notes, rather than ending the process in the middle of an image.
    std::signal(SIGPIPE, SIG_IGN);
    // Every line is out when it is written, so that a pipe or a log file follows a run, and a killed one
    // keeps what was said.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    std::vector<std::string> args(argv + 1, argv + argc);
    vorlix::cli::Environment env = vorlix::cli::ProcessEnvironment(
        g_interrupted, {.stdinIsTerminal = isatty(STDIN_FILENO) == 1,
                        .stdoutIsTerminal = TerminalTakesEscapes(),
                        .columns = [] {
                            winsize size{};
                            return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? int{size.ws_col} : 0;
                        }});
    return vorlix::cli::RunCli(args, env);
}
