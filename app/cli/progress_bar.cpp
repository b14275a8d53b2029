#include "app/cli/progress_bar.h"

#include <cstdio>

namespace vorlix::cli {

std::string ProgressBar(int percent, int width) {
    const int filled = percent * width / 100;
    // Appended piece by piece: GCC 12's -Wrestrict at -O3 takes the chain of + for an overlap.
    std::string bar = "[";
    bar.append(filled, '#');
    bar.append(width - filled, '-');
    bar += ']';
    return bar;
}

std::string TransferRate(uint32_t bytes, double seconds) {
    if (seconds <= 0) {
        return {};
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f KiB/s", bytes / seconds / 1024.0);
    return rate;
}

}  // namespace vorlix::cli
