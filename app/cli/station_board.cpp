#include "app/cli/station_board.h"

#include <cstdio>
#include <ostream>

#include "app/cli/progress_bar.h"
#include "app/cli/seconds_text.h"
#include "firmware/version_text.h"

namespace vorlix::cli {

namespace {

constexpr size_t kWidth = 79;  // an 80-column terminal, less the column its cursor wraps on

std::string Fit(std::string line) {
    if (line.size() > kWidth) {
        line.resize(kWidth - 3);
        line += "...";
    }
    return line;
}

std::string Version(const std::optional<uint32_t>& record) {
    return record ? FormatVersionRecord(*record) : "-";
}

}  // namespace

void StationCounts::Add(const std::string& result) {
    if (result == "ok") {
        ++ok;
    } else if (result == "current" || result == "newer") {
        ++skipped;
    } else if (result == "refused") {
        ++refused;
    } else if (result == "busy") {
        ++busy;
    } else {
        ++failed;
    }
}

std::string StationBoard::ResultLine(const StationRecord& r) {
    char line[256];
    std::snprintf(line, sizeof line, "%-10s %-9s %s -> %s  %s", r.port.c_str(), r.result.c_str(),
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
    m_inFlight.erase(record.port.empty() ? record.node : record.port);
    m_counts.Add(record.result);
    if (m_terminal) {
        m_finished.push_back(Fit(ResultLine(record)));
        DrawLocked();
    } else {
        m_out << "done " << ResultLine(record) << '\n';
        m_out.flush();
    }
}

void StationBoard::Status(const StationCounts& counts, bool stopping) {
    std::lock_guard lock(m_mutex);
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

void StationBoard::DrawLocked() {
    if (m_liveLines > 0) {
        m_out << "\x1b[" << m_liveLines << "A\r\x1b[J";  // back over the live lines, and away with them
    }
    for (const auto& line : m_finished) {
        m_out << line << '\n';
    }
    m_finished.clear();
    for (const auto& [name, slot] : m_inFlight) {
        char line[256];
        std::snprintf(line, sizeof line, "%-10s %s %3d%%  %s", name.c_str(),
                      ProgressBar(slot.percent, 20).c_str(), slot.percent, slot.state.c_str());
        m_out << Fit(line) << '\n';
    }
    m_out << StatusLocked() << '\n';
    m_liveLines = m_inFlight.size() + 1;
    m_out.flush();
}

}  // namespace vorlix::cli
