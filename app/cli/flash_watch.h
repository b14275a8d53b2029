#pragma once

#include "app/cli/cli.h"
#include "app/cli/command.h"

namespace vorlix::cli {

// flash --watch: the flashing station. The file is judged and the run confirmed once; then every receiver
// that arrives (those present at the start among them) is flashed on its own worker, once per plug: one that
// was handled is not touched again until it has left the bus and come back. Ends on a stop request, after
// --count receivers or --idle-timeout seconds with nothing plugged in; the exit status is the worst
// receiver's.
CommandResult RunFlashWatch(HidBus& bus, const Options& options, Environment& env, Streams& s);

}  // namespace vorlix::cli
