#pragma once

#include "app/cli/cli.h"
#include "app/cli/command.h"

namespace vorlix::cli {

// info: the one receiver the options name (or the only one present), identified.
CommandResult RunInfo(HidBus& bus, const Options& options, Environment& env, Streams& s);

}  // namespace vorlix::cli
