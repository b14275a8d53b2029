#pragma once

#include <QString>
#include <chrono>
#include <string>

#include "sim/sim_bus.h"

// What the dialog tests share: how long they wait, how fast the simulated receiver answers, and a Qt string
// as the tests compare it.
namespace vorlix::gui_test {

using namespace std::chrono_literals;

// Generous: the machine running the tests may be loaded and the build sanitized.
inline constexpr int kTimeoutMs = 30000;
inline const sim::SimTiming kFast{.frame = 0us, .prepareTime = 1ms, .reenumerateDelay = 20ms};

inline std::string Text(const QString& s) {
    return s.toStdString();
}

}  // namespace vorlix::gui_test
