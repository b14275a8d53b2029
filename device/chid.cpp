#include "device/chid.h"

#include <algorithm>
#include <cstring>

namespace vorlix {

const char* Describe(OpenError e) {
    switch (e) {
        case OpenError::None:
            return "no error";
        case OpenError::NotFound:
            return "device not found";
        case OpenError::PermissionDenied:
            return "permission denied";
        case OpenError::Other:
            return "the device could not be opened";
    }
    return "unknown error";
}

std::optional<ReceiverMode> ReceiverModeOf(uint16_t vendorId, uint16_t productId) {
    if (vendorId != HID_VENDOR_ID) {
        return std::nullopt;
    }
    if (productId == HID_PID_NORMAL) {
        return ReceiverMode::Normal;
    }
    if (productId == HID_PID_BOOT) {
        return ReceiverMode::Boot;
    }
    return std::nullopt;
}

std::vector<HidInterfaceInfo> OneInterfacePerPort(std::vector<HidInterfaceInfo> interfaces) {
    std::vector<HidInterfaceInfo> receivers;
    for (auto& itf : interfaces) {
        if (!ReceiverModeOf(itf)) {
            continue;
        }
        const ReceiverKey key{itf.port, itf.path, *ReceiverModeOf(itf)};
        const bool portTaken =
            std::any_of(receivers.begin(), receivers.end(), [&](const HidInterfaceInfo& r) {
                return key.SamePort({r.port, r.path, *ReceiverModeOf(r)});
            });
        if (!portTaken) {
            receivers.push_back(std::move(itf));
        }
    }
    return receivers;
}

CHid::CHid(HidBus& bus, DebugOutput debugOutput) : m_bus(bus), m_debugOutput(std::move(debugOutput)) {}

CHid::~CHid() {
    m_hDevNotify.reset();
    m_hWrite.reset();
    m_hRead.reset();
}

void CHid::SetMatch(std::string port, std::string path) {
    m_matchPort = std::move(port);
    m_matchPath = std::move(path);
}

bool CHid::FindDevice() {
    auto interfaces = m_bus.Enumerate();
    if (!interfaces) {
        return false;
    }
    // Enumeration already carries vendor and product IDs, so nothing is opened here; the first match in
    // enumeration order wins.
    for (const auto& itf : *interfaces) {
        if (!ReceiverModeOf(itf)) {
            continue;
        }
        if ((!m_matchPort.empty() && itf.port != m_matchPort) ||
            (!m_matchPath.empty() && itf.path != m_matchPath)) {
            continue;
        }
        m_DevicePath = itf.path;
        m_devicePort = itf.port;
        m_deviceSerial = itf.serial;
        if (m_debugOutput) {
            m_debugOutput("m_DevicePath:" + m_DevicePath + "\n");
        }
        m_DeviceIdentity = {itf.vendorId, itf.productId};
        return true;
    }
    return false;
}

bool CHid::CheckDevice() {
    // Registered before the search: a receiver that arrives in between is then either found by the search or
    // announced, never neither.
    if (!m_bRegistered) {
        RegisterNotification();
        m_bRegistered = true;  // one attempt per object, whatever it returned
    }
    return FindDevice();
}

bool CHid::RegisterNotification() {
    m_hDevNotify = m_bus.CreateMonitor();
    return m_hDevNotify != nullptr;
}

void CHid::DispatchDeviceEvents() {
    if (m_hDevNotify && m_notifySink) {
        m_hDevNotify->Dispatch(*m_notifySink);
    }
}

bool CHid::OpenDevice() {
    // Each open stores its result at once; the handles they replace are closed here, which is safe because
    // only one thread uses this object at a time.
    OpenResult write = m_bus.Open(m_DevicePath);
    m_hWrite = std::move(write.connection);
    if (!m_hWrite) {
        m_lastOpenError = write.error == OpenError::None ? OpenError::Other : write.error;
        return false;
    }
    OpenResult read = m_bus.Open(m_DevicePath);
    m_hRead = std::move(read.connection);
    if (!m_hRead) {
        m_lastOpenError = read.error == OpenError::None ? OpenError::Other : read.error;
        return false;
    }
    m_lastOpenError = OpenError::None;
    SetTimeout(TIMEOUT_AFTER_OPEN_MS);
    return true;
}

uint32_t CHid::Read(std::span<uint8_t> out, size_t from) {
    if (!m_hRead) {
        return READ_NO_HANDLE;
    }
    std::array<uint8_t, 128> report{};
    const ReadOutcome r =
        m_hRead->Read(std::span(report).first(INPUT_REPORT_SIZE), std::chrono::milliseconds(m_nTimeout));
    switch (r.status) {
        case ReadStatus::TimedOut:
            return READ_TIMEOUT;
        case ReadStatus::Gone:
            return READ_GONE;
        case ReadStatus::Received:
            break;
    }
    const size_t n = std::min<size_t>(out.size(), report.size() - from);
    std::memcpy(out.data(), report.data() + from, n);
    return READ_OK;
}

uint32_t CHid::ReadReport(std::span<uint8_t> out) {
    return Read(out.first(std::min(out.size(), INPUT_REPORT_SIZE)), 0);
}

uint32_t CHid::ReadReportData(std::span<uint8_t> out) {
    return Read(out.first(std::min(out.size(), INPUT_REPORT_SIZE - 1)), 1);
}

// Each of the three writes frames its report its own way, and the receiver has only ever been sent these
// framings; the protocol and fault-matrix tests pin every byte.
//
// Boot-mode requests other than WRITE: all 65 bytes of the shared buffer go out, report ID 0 and the count
// packet bytes in front, then whatever earlier writes left behind them. The receiver reads only the fields
// its command names, so the stale tail does no harm, and clearing it would change the wire.
bool CHid::WriteReport0(std::span<const uint8_t> packet) {
    const size_t count = std::min(packet.size(), OUTPUT_REPORT_SIZE - 1);
    m_ReportBuf[0] = 0x00;
    std::memcpy(m_ReportBuf.data() + 1, packet.data(), count);
    if (!m_hWrite) {
        return false;
    }
    return m_hWrite->Write(m_ReportBuf);
}

// Normal-mode requests: count bytes of the shared buffer, the report ID 0x81 among them, so of a 64-byte
// packet bytes 0-62 go out and byte 63 is dropped. That byte is 0 in every packet built; sending it would
// lengthen the report the receiver gets.
bool CHid::WriteReport81(std::span<const uint8_t> packet) {
    const size_t count = std::min(packet.size(), OUTPUT_REPORT_SIZE - 1);
    m_ReportBuf[0] = 0x81;
    std::memcpy(m_ReportBuf.data() + 1, packet.data(), count);
    if (!m_hWrite) {
        return false;
    }
    // count bytes of the buffer, the ID among them: the packet's last byte stays behind.
    return m_hWrite->Write(std::span(m_ReportBuf).first(count));
}

// WRITE chunks: count + 1 bytes, the ID and then the whole packet, from a buffer of its own; the shared
// buffer keeps what the other writes left there, which later boot-mode requests carry in their tails.
bool CHid::WriteReportId(std::span<const uint8_t> packet, uint8_t id) {
    const size_t count = std::min(packet.size(), OUTPUT_REPORT_SIZE - 1);
    std::array<uint8_t, 128> report;
    report[0] = id;
    std::memcpy(report.data() + 1, packet.data(), count);
    if (!m_hWrite) {
        return false;
    }
    return m_hWrite->Write(std::span(report).first(count + 1));
}

}  // namespace vorlix
