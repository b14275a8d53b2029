/*
 * Asks a yes/no question on the human stream and reads one line of input; only y, Y, yes, YES or
 * Yes confirm, and anything else cancels, an empty line or end of input included.
 */
#include "app/cli/ask_before_writing.h"

#include <istream>
#include <ostream>

namespace vorlix::cli {

std::optional<std::string> AskBeforeWriting(const std::string& question, Environment& env, Streams& s) {
    if (!env.stdinIsTerminal) {
        return "not confirmed: standard input is not a terminal; pass --yes to write without asking";
    }
    s.human << question << " [y/N] ";
    // The prompt has no newline, so it is flushed before getline waits.
    s.human.flush();
    std::string answer;
    std::getline(s.in, answer);
    if (answer != "y" && answer != "Y" && answer != "yes" && answer != "YES" && answer != "Yes") {
        return "cancelled; nothing was changed";
    }
    return std::nullopt;
}

}  // namespace vorlix::cli
