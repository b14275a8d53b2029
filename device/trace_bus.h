#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/hid_bus.h"

namespace vorlix {

enum class TraceKind {
    Out,         // a report written: the bytes as handed to the system, report ID first
    In,          // a report read: the bytes in the 65-byte form, report ID first
    Timeout,     // a read that timed out
    Gone,        // a read that found the device gone
    Open,        // a path opened
    OpenFailed,  // a path that could not be opened (see `openError`)
};

const char* TraceKindName(TraceKind kind);

// The trace file's spelling of report bytes: lowercase hex, no separators.
std::string ToHex(std::span<const uint8_t> bytes);
// Reads that spelling back (either case); false for an odd length or a character that is not a hex digit.
bool FromHex(const std::string& hex, std::vector<uint8_t>& bytes);

// The trace file's spelling of why an open failed ("not_found", "permission_denied", "other"), and back; a
// name it does not know reads as Other.
const char* OpenErrorName(OpenError e);
OpenError OpenErrorFromName(std::string_view name);

struct TraceRecord {
    int64_t timeUs = 0;  // since the TraceBus was made, on the wrapped bus's clock
    TraceKind kind = TraceKind::Out;
    std::string path;
    std::vector<uint8_t> bytes;             // Out and In only
    std::optional<int64_t> timeoutMs;       // reads only (In, Timeout, Gone)
    OpenError openError = OpenError::None;  // OpenFailed only
};

// A HidBus that hands every report, read outcome and open of the bus it wraps to a sink, and otherwise
// changes nothing. The sink is called on the thread that did the I/O, one call at a time.
class TraceBus final : public HidBus {
  public:
    using Sink = std::function<void(const TraceRecord&)>;

    TraceBus(HidBus& inner, Sink sink);

    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return m_inner.Enumerate(); }
    OpenResult Open(const std::string& path) override;
    std::unique_ptr<DeviceMonitor> CreateMonitor() override { return m_inner.CreateMonitor(); }
    Clock& GetClock() override { return m_inner.GetClock(); }
    std::optional<bool> PortExists(const std::string& port) override { return m_inner.PortExists(port); }

    // Used by the connections it hands out.
    void Emit(TraceRecord record);
    // Hands `write` the trace's time now (as `TraceRecord::timeUs`), one call at a time with the sink: for a
    // record of a layer above (a failure) that must fall in its place among the reports.
    void Stamp(const std::function<void(int64_t timeUs)>& write);

  private:
    HidBus& m_inner;
    Sink m_sink;
    Clock::TimePoint m_start;
    std::mutex m_mutex;
};

}  // namespace vorlix
