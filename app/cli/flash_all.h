#pragma once

#include "app/cli/cli.h"
#include "app/cli/command.h"

namespace vorlix::cli {

// flash --all: every receiver present, each on its own thread with its own CHid, followed by its port. The
// file is judged and confirmed once; the progress of all of them is shown together and a table ends the run.
// One receiver's failure leaves the others alone; the exit status is the worst of theirs.
CommandResult RunFlashAll(HidBus& bus, const Options& options, Environment& env, Streams& s);

}  // namespace vorlix::cli
