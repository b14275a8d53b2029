#pragma once

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/clock.h"
#include "device/hid_bus.h"

namespace vorlix::cli {

// flash --all's progress, one line per receiver: on a terminal the lines are drawn once and then rewritten in
// place; otherwise each change of a receiver's percentage is one "progress PORT N%" line. Every worker calls
// in; one lock keeps the lines whole.
class ProgressBoard {
  public:
    ProgressBoard(std::ostream& out, bool terminal, Clock& clock,
                  const std::vector<HidInterfaceInfo>& receivers);

    // Receiver `i` (in the order given) is now doing `state`; "writing" starts its clock for the speed.
    void State(size_t i, const std::string& state);
    void Transfer(size_t i, uint32_t acknowledged, uint32_t total);

  private:
    struct Slot {
        std::string name;
        std::string state = "waiting";
        uint32_t acknowledged = 0;
        uint32_t total = 0;
        int percent = -1;
        Clock::TimePoint writeStart{};
        std::optional<Clock::TimePoint> writeEnd;
    };

    void DrawLocked();
    std::string Line(const Slot& slot, size_t width) const;

    std::ostream& m_out;
    const bool m_terminal;
    Clock& m_clock;
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    bool m_drawn = false;
};

}  // namespace vorlix::cli
