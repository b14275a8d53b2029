/*
 * Plays a recorded trace back as the HID bus. ParseTrace turns the trace's JSON lines into
 * TraceLines; ReplayBus derives from them when each path is present and in which mode, then serves
 * Enumerate, Open, Write and Read by moving one cursor through the lines under one mutex. Each
 * write must equal the next "out" line, and each read returns the next recorded input, time-out or
 * loss, while the virtual clock is moved to the recorded times. The first disagreement is kept as
 * the divergence, and after it opens, writes and reads all fail.
 */
#include "sim/replay_bus.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "device/chid.h"
#include "device/rescan_monitor.h"
#include "device/trace_bus.h"

namespace vorlix::sim {

namespace {

// The kinds that only Write and Read consume; Finished counts just these as left over.
bool IsIo(const std::string& kind) {
    return kind == "out" || kind == "in" || kind == "timeout" || kind == "gone";
}

// Forwards every call to the bus with its path, so all connections share the bus's one cursor and
// divergence.
class ReplayConnection final : public HidConnection {
  public:
    ReplayConnection(ReplayBus& bus, std::string path) : m_bus(bus), m_path(std::move(path)) {}
    bool Write(std::span<const uint8_t> report) override { return m_bus.Write(m_path, report); }
    ReadOutcome Read(std::span<uint8_t> report, std::chrono::milliseconds timeout) override {
        return m_bus.Read(m_path, report, timeout);
    }

  private:
    ReplayBus& m_bus;
    std::string m_path;
};

}  // namespace

// One JSON object per line. Blank lines are skipped but still counted, so lineNumber matches the
// file. Only t_us and kind are required, the other fields default to empty, and the first bad line
// fails the whole parse.
Expected<std::vector<TraceLine>> ParseTrace(std::istream& in) {
    using Result = Expected<std::vector<TraceLine>>;
    std::vector<TraceLine> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (text.empty()) {
            continue;
        }
        const auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("t_us") || !j.contains("kind")) {
            return Result::Fail("trace line " + std::to_string(number) + ": not a trace record");
        }
        TraceLine line;
        line.lineNumber = number;
        line.tUs = j.value("t_us", int64_t{0});
        line.kind = j.value("kind", std::string());
        line.path = j.value("path", std::string());
        line.error = j.value("error", std::string());
        if (!FromHex(j.value("hex", std::string()), line.bytes)) {
            return Result::Fail("trace line " + std::to_string(number) + ": bad hex");
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

ReplayBus::ReplayBus(std::vector<TraceLine> lines, VirtualClock& clock)
    : m_lines(std::move(lines)), m_clock(clock), m_start(clock.Now()) {
    // CHid talks to one path at a time: a new path in the recording means the receiver re-enumerated.
    bool modeKnown = false;
    for (const TraceLine& l : m_lines) {
        if (l.path.empty()) {
            continue;
        }
        // Consecutive intervals abut, so at any moment at most one path is present.
        if (m_intervals.empty() || m_intervals.back().path != l.path) {
            if (!m_intervals.empty()) {
                m_intervals.back().untilUs = l.tUs;
            }
            m_intervals.push_back({l.path, HID_PID_BOOT, m_intervals.empty() ? 0 : l.tUs, INT64_MAX});
            modeKnown = false;
        }
        // The mode is boot until the interval's first written report shows the normal-mode ID
        // 0x81.
        if (l.kind == "out" && !l.bytes.empty() && !modeKnown) {
            m_intervals.back().productId = l.bytes[0] == 0x81 ? HID_PID_NORMAL : HID_PID_BOOT;
            modeKnown = true;
        }
    }
}

// The same scale and origin as the trace's t_us.
int64_t ReplayBus::NowUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(m_clock.Now() - m_start).count();
}

std::string ReplayBus::Divergence() const {
    std::lock_guard lock(m_mutex);
    return m_divergence;
}

// Opens or informational lines left at the end do not keep the replay from being finished.
bool ReplayBus::Finished() const {
    std::lock_guard lock(m_mutex);
    for (size_t i = m_next; i < m_lines.size(); ++i) {
        if (IsIo(m_lines[i].kind)) {
            return false;
        }
    }
    return m_divergence.empty();
}

// Only the first is kept, so the message names the earliest point where program and recording
// parted.
void ReplayBus::DivergeLocked(const std::string& what) {
    if (m_divergence.empty()) {
        m_divergence = what;
    }
}

void ReplayBus::SkipUnmatchedLocked() {
    // Opens and failed opens are checked by Open; anything else that is not I/O is informational.
    while (m_next < m_lines.size() && !IsIo(m_lines[m_next].kind) && m_lines[m_next].kind != "open" &&
           m_lines[m_next].kind != "open_failed") {
        ++m_next;
    }
}

std::optional<std::vector<HidInterfaceInfo>> ReplayBus::Enumerate() {
    std::lock_guard lock(m_mutex);
    const int64_t now = NowUs();
    std::vector<HidInterfaceInfo> list;
    for (const Interval& i : m_intervals) {
        if (now >= i.fromUs && now < i.untilUs) {
            list.push_back({i.path, HID_VENDOR_ID, i.productId, 0, 0xFF00});
        }
    }
    return list;
}

// An open is checked only when an open line is next; otherwise a connection is handed out and
// nothing is consumed.
OpenResult ReplayBus::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (Diverged()) {
        return {nullptr, OpenError::Other};
    }
    SkipUnmatchedLocked();
    if (m_next < m_lines.size() &&
        (m_lines[m_next].kind == "open" || m_lines[m_next].kind == "open_failed")) {
        const TraceLine& l = m_lines[m_next++];
        if (l.path != path) {
            DivergeLocked("line " + std::to_string(l.lineNumber) + ": opened " + path +
                          ", the recording opened " + l.path);
            return {nullptr, OpenError::Other};
        }
        if (l.kind == "open_failed") {
            // A failed open that reads as "none" would hand out no connection and no reason.
            const OpenError e = OpenErrorFromName(l.error);
            return {nullptr, e == OpenError::None ? OpenError::Other : e};
        }
    }
    return {std::make_unique<ReplayConnection>(*this, path), OpenError::None};
}

std::unique_ptr<DeviceMonitor> ReplayBus::CreateMonitor() {
    // Polls Enumerate, so arrivals and departures follow the virtual clock through the intervals.
    return std::make_unique<RescanMonitor>([this] { return Enumerate(); }, RESCAN_POLL_INTERVAL);
}

// Fails unless the next I/O line is an "out" for the same path with the same bytes; the cursor
// moves only on a match.
bool ReplayBus::Write(const std::string& path, std::span<const uint8_t> report) {
    std::lock_guard lock(m_mutex);
    if (Diverged()) {
        return false;
    }
    SkipUnmatchedLocked();
    if (m_next >= m_lines.size() || m_lines[m_next].kind != "out") {
        DivergeLocked("the program wrote " + ToHex(report) + " to " + path + " where the recording has " +
                      (m_next < m_lines.size() ? "\"" + m_lines[m_next].kind + "\" at line " +
                                                     std::to_string(m_lines[m_next].lineNumber)
                                               : std::string("its end")));
        return false;
    }
    const TraceLine& l = m_lines[m_next];
    if (l.path != path || l.bytes.size() != report.size() ||
        !std::equal(report.begin(), report.end(), l.bytes.begin())) {
        // Finds the first differing byte; the message then names the path, that byte, or the
        // lengths when one report is a prefix of the other.
        size_t at = 0;
        while (at < report.size() && at < l.bytes.size() && report[at] == l.bytes[at]) {
            ++at;
        }
        std::ostringstream s;
        s << "line " << l.lineNumber << ": report written to " << path << " differs from the recording";
        if (l.path != path) {
            s << " (recorded for " << l.path << ")";
        } else if (at < report.size() && at < l.bytes.size()) {
            s << " at byte " << at << ": 0x" << ToHex(report.subspan(at, 1)) << " instead of 0x"
              << ToHex(std::span(l.bytes).subspan(at, 1));
        } else {
            s << ": " << report.size() << " bytes instead of " << l.bytes.size();
        }
        DivergeLocked(s.str());
        return false;
    }
    ++m_next;
    // Writes happen at their recorded time or later.
    m_clock.AdvanceTo(m_start + std::chrono::microseconds(l.tUs));
    return true;
}

// Accepts the next "in", "timeout" or "gone" line for this path; a read where the recording has a
// write, an open or another path diverges and reads as gone.
ReadOutcome ReplayBus::Read(const std::string& path, std::span<uint8_t> report,
                            std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    if (Diverged()) {
        return {ReadStatus::Gone, 0};
    }
    SkipUnmatchedLocked();
    if (m_next >= m_lines.size() || m_lines[m_next].kind == "out" || m_lines[m_next].kind == "open" ||
        m_lines[m_next].kind == "open_failed" || m_lines[m_next].path != path) {
        DivergeLocked("the program read from " + path + " where the recording has " +
                      (m_next < m_lines.size()
                           ? "\"" + m_lines[m_next].kind + "\" for " + m_lines[m_next].path + " at line " +
                                 std::to_string(m_lines[m_next].lineNumber)
                           : std::string("its end")));
        return {ReadStatus::Gone, 0};
    }
    const TraceLine& l = m_lines[m_next++];
    if (l.kind == "timeout") {
        // A recorded time-out waits the caller's own time-out, not the recorded interval.
        m_clock.SleepFor(timeout);
        return {ReadStatus::TimedOut, 0};
    }
    if (l.kind == "gone") {
        return {ReadStatus::Gone, 0};
    }
    m_clock.AdvanceTo(m_start + std::chrono::microseconds(l.tUs));
    // The buffer is zeroed and a longer recorded report is cut to the buffer's size; n tells how
    // many bytes were copied.
    std::fill(report.begin(), report.end(), 0);
    const size_t n = std::min(report.size(), l.bytes.size());
    std::memcpy(report.data(), l.bytes.data(), n);
    return {ReadStatus::Received, n};
}

}  // namespace vorlix::sim
