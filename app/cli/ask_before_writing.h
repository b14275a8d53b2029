#pragma once

#include <optional>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/command.h"

namespace vorlix::cli {

// Asks on the terminal before anything is written; the reason it was not confirmed, or nullopt when it was.
// Without a terminal to ask on, nothing is confirmed.
std::optional<std::string> AskBeforeWriting(const std::string& question, Environment& env, Streams& s);

}  // namespace vorlix::cli
