#pragma once

#include "app/cli/cli.h"
#include "app/cli/command.h"

namespace vorlix::cli {

// list: every receiver present, one line each (port, node, mode, USB id, and type and version when it is in
// normal mode and answers).
CommandResult RunList(HidBus& bus, const Options& options, Environment& env, Streams& s);

}  // namespace vorlix::cli
