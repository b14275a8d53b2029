/*
 * Records the traffic of a wrapped HID bus. TraceBus::Open wraps each connection it gets in a
 * TraceConnection, which hands every write and read outcome back through Emit. Emit stamps each
 * record with microseconds since the bus was made and passes it to the sink under one mutex. The
 * hex and name helpers give the trace its spelling and read it back.
 */
#include "device/trace_bus.h"

#include <algorithm>

namespace vorlix {

std::string ToHex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High nibble first: the byte 0x3f becomes "3f".
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

bool FromHex(const std::string& hex, std::vector<uint8_t>& bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Cleared before parsing; on a bad digit it keeps the bytes decoded so far, and the false
    // result says to disregard them.
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

const char* TraceKindName(TraceKind kind) {
    switch (kind) {
        case TraceKind::Out:
            return "out";
        case TraceKind::In:
            return "in";
        case TraceKind::Timeout:
            return "timeout";
        case TraceKind::Gone:
            return "gone";
        case TraceKind::Open:
            return "open";
        case TraceKind::OpenFailed:
            return "open_failed";
    }
    return "unknown";
}

const char* OpenErrorName(OpenError e) {
    switch (e) {
        case OpenError::None:
            return "none";
        case OpenError::NotFound:
            return "not_found";
        case OpenError::PermissionDenied:
            return "permission_denied";
        case OpenError::Other:
            return "other";
    }
    return "other";
}

OpenError OpenErrorFromName(std::string_view name) {
    // Other is left out of the search, since any name that matches nothing already maps to it;
    // "other" and unknown names both give Other.
    for (const OpenError e : {OpenError::None, OpenError::NotFound, OpenError::PermissionDenied}) {
        if (name == OpenErrorName(e)) {
            return e;
        }
    }
    return OpenError::Other;
}

namespace {

class TraceConnection final : public HidConnection {
  public:
    TraceConnection(TraceBus& bus, std::unique_ptr<HidConnection> inner, std::string path)
        : m_bus(bus), m_inner(std::move(inner)), m_path(std::move(path)) {}

    // Recorded before the inner write is tried, so the record appears even when that write fails,
    // and it carries no result.
    bool Write(std::span<const uint8_t> report) override {
        TraceRecord r;
        r.kind = TraceKind::Out;
        r.path = m_path;
        r.bytes.assign(report.begin(), report.end());
        m_bus.Emit(std::move(r));
        return m_inner->Write(report);
    }

    ReadOutcome Read(std::span<uint8_t> report, std::chrono::milliseconds timeout) override {
        // Read first and record after, since the record needs both the outcome and the bytes the
        // inner read filled in.
        const ReadOutcome outcome = m_inner->Read(report, timeout);
        TraceRecord r;
        r.path = m_path;
        r.timeoutMs = timeout.count();
        switch (outcome.status) {
            case ReadStatus::Received:
                r.kind = TraceKind::In;
                // The length is capped at the buffer's size, so the copy stays inside the span
                // even if the outcome reports more.
                r.bytes.assign(report.begin(), report.begin() + std::min(outcome.length, report.size()));
                break;
            case ReadStatus::TimedOut:
                r.kind = TraceKind::Timeout;
                break;
            case ReadStatus::Gone:
                r.kind = TraceKind::Gone;
                break;
        }
        m_bus.Emit(std::move(r));
        return outcome;
    }

  private:
    TraceBus& m_bus;
    std::unique_ptr<HidConnection> m_inner;
    std::string m_path;
};

}  // namespace

TraceBus::TraceBus(HidBus& inner, Sink sink)
    : m_inner(inner), m_sink(std::move(sink)), m_start(inner.GetClock().Now()) {}

OpenResult TraceBus::Open(const std::string& path) {
    OpenResult result = m_inner.Open(path);
    TraceRecord r;
    r.path = path;
    if (result.connection) {
        r.kind = TraceKind::Open;
        result.connection = std::make_unique<TraceConnection>(*this, std::move(result.connection), path);
    } else {
        r.kind = TraceKind::OpenFailed;
        // A failed open that reports None is traced as Other, so a failure never reads back as no
        // error.
        r.openError = result.error == OpenError::None ? OpenError::Other : result.error;
    }
    Emit(std::move(r));
    return result;
}

void TraceBus::Emit(TraceRecord record) {
    std::lock_guard lock(m_mutex);
    // Time is taken inside the lock, so timestamps are taken in the same order in which the sink
    // receives the records.
    record.timeUs =
        std::chrono::duration_cast<std::chrono::microseconds>(m_inner.GetClock().Now() - m_start).count();
    if (m_sink) {
        m_sink(record);
    }
}

void TraceBus::Stamp(const std::function<void(int64_t timeUs)>& write) {
    std::lock_guard lock(m_mutex);
    // The lock is the same one Emit uses, so a stamped write falls between two records and never
    // inside one.
    write(std::chrono::duration_cast<std::chrono::microseconds>(m_inner.GetClock().Now() - m_start).count());
}

}  // namespace vorlix
