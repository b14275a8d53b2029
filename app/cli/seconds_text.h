#pragma once

#include <string>

#include "device/clock.h"

namespace vorlix::cli {

// A time for the user, "1.25 s", with `decimals` digits after the point.
std::string Seconds(double seconds, int decimals);
std::string Seconds(Clock::Duration d, int decimals);

}  // namespace vorlix::cli
