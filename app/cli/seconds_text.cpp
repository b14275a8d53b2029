/*
 * Formats a time for the user with fixed decimals, Seconds(1.254, 2) giving "1.25 s"; durations
 * become fractional seconds first.
 */
#include "app/cli/seconds_text.h"

#include <cstdio>

namespace vorlix::cli {

std::string Seconds(double seconds, int decimals) {
    char s[32];
    std::snprintf(s, sizeof s, "%.*f s", decimals, seconds);
    return s;
}

std::string Seconds(Clock::Duration d, int decimals) {
    return Seconds(std::chrono::duration<double>(d).count(), decimals);
}

}  // namespace vorlix::cli
