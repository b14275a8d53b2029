#pragma once

#include "app/cli/command.h"

namespace vorlix::cli {

// check: a firmware file judged by every rule, with its sums and digest; no receiver is needed.
CommandResult RunCheck(const Options& options, Streams& s);

}  // namespace vorlix::cli
