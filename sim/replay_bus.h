#pragma once

#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "device/hid_bus.h"

namespace vorlix::sim {

// One line of a trace file (see app/TRACE.md).
struct TraceLine {
    int64_t tUs = 0;
    std::string kind;  // out, in, timeout, gone, open, open_failed
    std::string path;
    std::vector<uint8_t> bytes;
    std::string error;  // open_failed: permission_denied, not_found or other
    int lineNumber = 0;
};

Expected<std::vector<TraceLine>> ParseTrace(std::istream& in);

// Plays a recorded session back in strict order: every report the program writes must be the next recorded
// one, byte for byte; recorded replies, time-outs and disappearances come back at their recorded times (on a
// VirtualClock). The first divergence is kept with the line and byte where it happened, and from then on
// every operation fails, so the program under test stops quickly.
//
// Interfaces: each path of the trace is present from its first record (the first path from the start) until
// the next path's first record; its product ID follows its first written report (0x81 numbered: normal mode,
// otherwise boot mode).
class ReplayBus final : public HidBus {
  public:
    ReplayBus(std::vector<TraceLine> lines, VirtualClock& clock);

    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
    OpenResult Open(const std::string& path) override;
    std::unique_ptr<DeviceMonitor> CreateMonitor() override;
    Clock& GetClock() override { return m_clock; }

    bool Write(const std::string& path, std::span<const uint8_t> report);
    ReadOutcome Read(const std::string& path, std::span<uint8_t> report, std::chrono::milliseconds timeout);

    // Empty while the program followed the recording; otherwise the first difference.
    std::string Divergence() const;
    // Whether every recorded write and read was played.
    bool Finished() const;

  private:
    struct Interval {
        std::string path;
        uint16_t productId;
        int64_t fromUs;
        int64_t untilUs;
    };
    int64_t NowUs() const;
    void DivergeLocked(const std::string& what);
    void SkipUnmatchedLocked();
    bool Diverged() const { return !m_divergence.empty(); }

    std::vector<TraceLine> m_lines;
    std::vector<Interval> m_intervals;
    VirtualClock& m_clock;
    Clock::TimePoint m_start;
    mutable std::mutex m_mutex;
    size_t m_next = 0;
    std::string m_divergence;
};

}  // namespace vorlix::sim
