#pragma once

#include <chrono>

namespace vorlix {

// A moment of the system clock, which counts UTC, broken down into the calendar: the one place the support
// log's file names and the command line's time stamps take their fields from.
struct UtcFields {
    int year = 0;
    unsigned month = 0;  // 1-12
    unsigned day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

inline UtcFields BreakDownUtc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto second = floor<seconds>(t);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{second - day};
    return {.year = static_cast<int>(date.year()),
            .month = static_cast<unsigned>(date.month()),
            .day = static_cast<unsigned>(date.day()),
            .hour = static_cast<int>(time.hours().count()),
            .minute = static_cast<int>(time.minutes().count()),
            .second = static_cast<int>(time.seconds().count())};
}

}  // namespace vorlix
