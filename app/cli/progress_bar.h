#pragma once

#include <cstdint>
#include <string>

namespace vorlix::cli {

// What every progress line on a terminal is drawn with: the single flash's bar, flash --all's board and the
// station's.

// `width` cells between brackets, filled for `percent` (0 to 100): "[#####-----]".
std::string ProgressBar(int percent, int width);

// A write's speed, "12.3 KiB/s"; empty while no time has passed.
std::string TransferRate(uint32_t bytes, double seconds);

}  // namespace vorlix::cli
