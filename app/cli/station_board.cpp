/*
 * Keeps the station's board: each worker call takes the one mutex, updates the in-flight map or
 * the counts, then either redraws the live board on a terminal or writes one event line for a log.
 * A redraw climbs over the lines it drew last time, clears them, prints the finished lines not yet
 * shown, which stay behind as ordinary output, then one line per in-flight receiver and the status
 * line, and remembers how many live lines it drew. Every line is cut to the width at drawing time,
 * so that count stays exact.
 */
#include "app/cli/station_board.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "app/cli/progress_bar.h"
#include "app/cli/seconds_text.h"
#include "firmware/version_text.h"

namespace vorlix::cli {

namespace {

// The columns a line takes: one per character of its UTF-8 (every character here is one column wide).
size_t Columns(const std::string& line) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "a…" is four bytes, two
    // columns.
    size_t n = 0;
    for (const char c : line) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

// The line cut to `width` columns, its end an ellipsis when it was longer.
std::string Fit(const std::string& line, size_t width) {
    if (Columns(line) <= width) {
        return line;
    }
    std::string cut;
    size_t n = 0;
    for (const char c : line) {
        const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // Keeps width - 1 characters, leaving a column for the ellipsis: width 11 keeps 10
        // characters plus "…". Continuation bytes stay with their lead byte, so no character is
        // split.
        if (starts && ++n > width - 1) {
            break;
        }
        cut += c;
    }
    return cut + "\u2026";
}

std::string Version(const std::optional<uint32_t>& record) {
    // A missing version record shows as "-".
    return record ? VersionRecord(*record).Text() : "-";
}

}  // namespace

std::string StationBoard::ResultLine(const StationRecord& r) {
    char line[256];
    // Port padded to 10 columns and the word to 9, so rows line up: "COM5       failed    - -> -
    // 3.0 s".
    std::snprintf(line, sizeof line, "%-10s %-9s %s -> %s  %s", r.port.c_str(), ResultWord(r.result),
                  Version(r.oldVersion).c_str(), Version(r.newVersion).c_str(),
                  Seconds(r.seconds, 1).c_str());
    std::string text = line;
    if (!r.reason.empty()) {
        text += "  " + r.reason;
    }
    return text;
}

void StationBoard::Arrived(const std::string& name, const std::string& node) {
    std::lock_guard lock(m_mutex);
    // Resets the slot to "identifying" at 0%, even for a name already in flight.
    m_inFlight[name] = {};
    if (m_terminal) {
        DrawLocked();
    } else {
        m_out << "arrived " << name << ' ' << node << '\n';
        m_out.flush();
    }
}

void StationBoard::State(const std::string& name, const std::string& state) {
    std::lock_guard lock(m_mutex);
    auto it = m_inFlight.find(name);
    // An unknown name, or the state it has already, draws and prints nothing, so a log gets each
    // change once.
    if (it == m_inFlight.end() || it->second.state == state) {
        return;
    }
    it->second.state = state;
    if (m_terminal) {
        DrawLocked();
    } else {
        m_out << name << ' ' << state << '\n';
        m_out.flush();
    }
}

void StationBoard::Transfer(const std::string& name, int percent) {
    std::lock_guard lock(m_mutex);
    auto it = m_inFlight.find(name);
    if (it == m_inFlight.end() || it->second.percent == percent) {
        return;
    }
    // A log gets a line per tenth; the terminal follows every percent.
    const bool tenth = percent / 10 != it->second.percent / 10;
    it->second.percent = percent;
    if (m_terminal) {
        DrawLocked();
    } else if (tenth) {
        m_out << "progress " << name << ' ' << percent << "%\n";
        m_out.flush();
    }
}

void StationBoard::Finished(const StationRecord& record) {
    std::lock_guard lock(m_mutex);
    // Keyed by port, or by node when there is no port; this must match the name Arrived used, or
    // the slot stays on the board.
    m_inFlight.erase(record.port.empty() ? record.node : record.port);
    m_counts.Add(record.result);
    if (m_terminal) {
        m_finished.push_back(ResultLine(record));
        DrawLocked();
    } else {
        m_out << "done " << ResultLine(record) << '\n';
        m_out.flush();
    }
}

void StationBoard::Status(const StationCounts& counts, bool stopping) {
    std::lock_guard lock(m_mutex);
    // Redraws only when the handled total or the stopping flag changed, or no live line is on
    // screen yet; a log gets no status line at all.
    const bool changed = counts.Handled() != m_counts.Handled() || stopping != m_stopping;
    m_counts = counts;
    m_stopping = stopping;
    if (m_terminal && (changed || m_liveLines == 0)) {
        DrawLocked();
    }
}

std::string StationBoard::StatusLocked() const {
    char counts[128];
    std::snprintf(counts, sizeof counts, "ok %d  failed %d  skipped %d  refused %d", m_counts.ok,
                  m_counts.failed, m_counts.skipped, m_counts.refused);
    std::string line = counts;
    if (m_counts.busy > 0) {
        line += "  busy " + std::to_string(m_counts.busy);
    }
    if (!m_inFlight.empty()) {
        line += "  |  " + std::to_string(m_inFlight.size()) + " in flight";
    }
    line += m_stopping ? "  |  stopping" : "  |  waiting for receivers\u2026";
    return line;
}

size_t StationBoard::WidthLocked() const {
    // Example: 100 columns gives 99; unset or 0 gives 79; a reported 5 gives max(5, 12) - 1 = 11.
    const int columns = m_columns ? m_columns() : 0;
    // Less the column the cursor wraps on; a board narrower than a port and a bar is cut all the same.
    return static_cast<size_t>(std::max(columns > 0 ? columns : 80, 12) - 1);
}

void StationBoard::DrawLocked() {
    if (m_liveLines > 0) {
        // ESC[nA climbs n lines, \r goes to the first column and ESC[J erases to the end of the
        // screen.
        m_out << "\x1b[" << m_liveLines << "A\r\x1b[J";  // back over the live lines, and away with them
    }
    const size_t width = WidthLocked();
    for (const auto& line : m_finished) {
        m_out << Fit(line, width) << '\n';  // whole in the results file and --json
    }
    // Each finished line is printed once, then left above the live area.
    m_finished.clear();
    for (const auto& [name, slot] : m_inFlight) {
        char line[256];
        std::snprintf(line, sizeof line, "%-10s %s %3d%%  %s", name.c_str(),
                      ProgressBar(slot.percent, 20).c_str(), slot.percent, slot.state.c_str());
        m_out << Fit(line, width) << '\n';
    }
    m_out << Fit(StatusLocked(), width) << '\n';
    // Each in-flight line plus the status line; the next draw climbs exactly this many, which
    // holds only because Fit kept each to one row.
    m_liveLines = m_inFlight.size() + 1;
    m_out.flush();
}

}  // namespace vorlix::cli
