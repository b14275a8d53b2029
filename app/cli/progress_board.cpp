/*
 * Keeps one slot per receiver and draws flash --all's progress from them. The constructor names
 * the slots and draws the board once. State and Transfer change a slot under the mutex, and then
 * DrawLocked rewrites every line in place by moving the cursor back up over the board. Off a
 * terminal nothing is drawn, and Transfer writes one line per change of percentage instead. Line
 * builds each row from its slot and the clock, so a running write's speed is measured up to the
 * moment it is drawn.
 */
#include "app/cli/progress_board.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "app/cli/progress_bar.h"
#include "app/cli/receiver_locator.h"
#include "update/update_procedure.h"

namespace vorlix::cli {

ProgressBoard::ProgressBoard(std::ostream& out, bool terminal, Clock& clock,
                             const std::vector<HidInterfaceInfo>& receivers)
    : m_out(out), m_terminal(terminal), m_clock(clock) {
    for (const auto& r : receivers) {
        m_slots.push_back({ReceiverName(r)});
    }
    // DrawLocked expects the mutex to be held, so the first draw takes it like any worker's call
    // would.
    std::lock_guard lock(m_mutex);
    DrawLocked();
}

void ProgressBoard::State(size_t i, const std::string& state) {
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[i];
    slot.state = state;
    // A fresh "writing" restarts the write clock and clears its end, so the speed is measured anew
    // from that point.
    if (state == "writing") {
        slot.writeStart = m_clock.Now();
        slot.writeEnd.reset();
    }
    DrawLocked();
}

void ProgressBoard::Transfer(size_t i, uint32_t acknowledged, uint32_t total) {
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[i];
    const int percent = UpdateProcedure::ProgressPosition(acknowledged, total);
    slot.acknowledged = acknowledged;
    slot.total = total;
    if (acknowledged == total) {
        slot.writeEnd = m_clock.Now();  // the speed shown from here on is the whole write's
    }
    // A fresh slot's percent is -1, so the first report always gets through. A later report that
    // leaves the percentage unchanged draws nothing, although its byte counts are still kept.
    if (percent == slot.percent) {
        return;
    }
    slot.percent = percent;
    if (m_terminal) {
        DrawLocked();
    } else {
        m_out << "progress " << slot.name << ' ' << percent << "%\n";
        m_out.flush();
    }
}

void ProgressBoard::DrawLocked() {
    if (!m_terminal) {
        return;
    }
    if (m_drawn) {
        // ESC [ n A moves the cursor up n lines: with three receivers it goes up three, onto the
        // board's first line.
        m_out << "\x1b[" << m_slots.size() << 'A';  // back to the first line of the board
    }
    size_t width = 0;
    for (const Slot& slot : m_slots) {
        width = std::max(width, slot.name.size());
    }
    for (const Slot& slot : m_slots) {
        // Each line is cleared first, so a shorter new line leaves no tail of the longer one it
        // replaces.
        m_out << "\r\x1b[2K" << Line(slot, width) << '\n';
    }
    m_drawn = true;
    m_out.flush();
}

std::string ProgressBoard::Line(const Slot& slot, size_t width) const {
    // A slot not yet reported holds -1, which is drawn as 0%.
    const int percent = std::max(slot.percent, 0);
    // Until the write ends, the time runs up to now. Once writeEnd is set, the figure is frozen at
    // the whole write's length.
    const double seconds =
        std::chrono::duration<double>(slot.writeEnd.value_or(m_clock.Now()) - slot.writeStart).count();
    const std::string rate = slot.total > 0 ? TransferRate(slot.acknowledged, seconds) : std::string();
    char bytes[48] = "";
    if (slot.total > 0) {
        std::snprintf(bytes, sizeof bytes, "  %u/%u bytes", slot.acknowledged, slot.total);
    }
    char line[200];
    std::snprintf(line, sizeof line, "%-*s %s %3d%%%s  %s%s%s", static_cast<int>(width), slot.name.c_str(),
                  ProgressBar(percent, 20).c_str(), percent, bytes, rate.c_str(), rate.empty() ? "" : "  ",
                  slot.state.c_str());
    return line;
}

}  // namespace vorlix::cli
