#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/hid_bus.h"

namespace vorlix {

inline constexpr uint16_t HID_VENDOR_ID = 0x1D7A;
inline constexpr uint16_t HID_PID_NORMAL = 0x3109;
inline constexpr uint16_t HID_PID_BOOT = 0x3208;

// The receiver's two modes, told apart by the product ID it enumerates with.
enum class ReceiverMode { Normal, Boot };

// The mode of an interface that is the receiver; nullopt for any other interface.
std::optional<ReceiverMode> ReceiverModeOf(uint16_t vendorId, uint16_t productId);
inline std::optional<ReceiverMode> ReceiverModeOf(const HidInterfaceInfo& itf) {
    return ReceiverModeOf(itf.vendorId, itf.productId);
}

// Where a receiver is and how it enumerates: what tells "the same receiver" apart from another. Which parts a
// comparison takes depends on what it must survive, and each front end says which it needs:
//  - SamePort: the USB port alone, which is all that stays when the receiver switches to boot mode and back
//    (the node and the product ID both change). The version a dialog remembers for the confirmation belongs
//    to the receiver on that port; the command line follows one receiver through its switches by its port;
//    and a receiver showing several interfaces is one receiver per port. An unknown port (empty) is never
//    the same as another.
//  - SameNode: the node and the mode, which change at every switch and every replug. A dialog that identified
//    a receiver knows nothing of another node or mode until it has looked again, and after a run it takes a
//    receiver on the node the run was for as that one.
struct ReceiverKey {
    std::string port;  // empty when the backend cannot tell
    std::string path;
    ReceiverMode mode = ReceiverMode::Normal;

    bool SamePort(const ReceiverKey& other) const { return !port.empty() && port == other.port; }
    bool SameNode(const ReceiverKey& other) const { return path == other.path && mode == other.mode; }
};

// The receivers among `interfaces`, one per USB port: a receiver may show several matching interfaces (a
// composite device, or one per top-level collection on Windows), and it is addressed through the first one in
// enumeration order, as FindDevice does. Interfaces whose port is unknown stay one receiver each.
std::vector<HidInterfaceInfo> OneInterfacePerPort(std::vector<HidInterfaceInfo> interfaces);

// Vendor and product ID of the receiver that the last successful search matched.
struct DEVICE_IDENTITY {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// Results of ReadReport / ReadReportData. Callers treat READ_OK as a received report and anything else as a
// failed read.
inline constexpr uint32_t READ_OK = 0;
inline constexpr uint32_t READ_NO_HANDLE = 0x80;   // no read handle is open
inline constexpr uint32_t READ_TIMEOUT = 0x102;    // nothing arrived within m_nTimeout
inline constexpr uint32_t READ_GONE = 0xFFFFFFFF;  // the receiver is gone; such a read returns at once

inline constexpr uint32_t TIMEOUT_BEFORE_OPEN_MS = 10;
inline constexpr uint32_t TIMEOUT_AFTER_OPEN_MS = 200;

inline constexpr size_t INPUT_REPORT_SIZE = 65;   // report ID + 64 bytes
inline constexpr size_t OUTPUT_REPORT_SIZE = 65;  // report ID + 64 bytes

// The program's only path to the receiver: finds it among the HID interfaces, keeps its path, opens it once
// for output and once for input, moves reports with a read time-out and registers for device events.
//
// Not thread-safe: one thread at a time. The controller hands it to the update thread for a run and takes it
// back when the run has ended.
class CHid {
  public:
    using DebugOutput = std::function<void(const std::string&)>;

    explicit CHid(HidBus& bus, DebugOutput debugOutput = {});
    virtual ~CHid();
    CHid(const CHid&) = delete;
    CHid& operator=(const CHid&) = delete;

    // Where device events go; the owner sets it before the first CheckDevice.
    void SetNotifySink(DeviceEventSink* sink) { m_notifySink = sink; }

    // Limits the search to the receiver on `port`, which it keeps when it re-enumerates in the other mode,
    // and while `path` is not empty to that node. Empty strings match any receiver.
    void SetMatch(std::string port, std::string path = {});

    [[nodiscard]] bool FindDevice();
    [[nodiscard]] bool CheckDevice();
    bool RegisterNotification();
    [[nodiscard]] bool OpenDevice();
    void SetTimeout(uint32_t ms) { m_nTimeout = ms; }

    // Fill at most 65 bytes of `out` (ReadReport, the report ID first) or 64 (ReadReportData, the bytes
    // behind the ID).
    [[nodiscard]] uint32_t ReadReport(std::span<uint8_t> out);
    [[nodiscard]] uint32_t ReadReportData(std::span<uint8_t> out);
    // Each takes at most 64 bytes of `packet`; how each frames them is told where it is defined.
    [[nodiscard]] bool WriteReport0(std::span<const uint8_t> packet);
    [[nodiscard]] bool WriteReport81(std::span<const uint8_t> packet);
    [[nodiscard]] bool WriteReportId(std::span<const uint8_t> packet, uint8_t id);

    // Delivers waiting device events to the notify sink; the owner's event loop calls it when the monitor's
    // descriptor is readable or its interval has passed.
    void DispatchDeviceEvents();
    const DeviceMonitor* Monitor() const { return m_hDevNotify.get(); }

    const DEVICE_IDENTITY& DeviceIdentity() const { return m_DeviceIdentity; }
    // The mode of the receiver found last (normal before any search).
    ReceiverMode DeviceMode() const {
        return ReceiverModeOf(m_DeviceIdentity.vendorId, m_DeviceIdentity.productId)
            .value_or(ReceiverMode::Normal);
    }
    const std::string& DevicePath() const { return m_DevicePath; }
    // The port of the receiver found last; empty when the backend cannot tell.
    const std::string& DevicePort() const { return m_devicePort; }
    // The USB serial number of the receiver found last; empty where it has none or the backend cannot tell.
    const std::string& DeviceSerial() const { return m_deviceSerial; }
    // The receiver found last.
    ReceiverKey DeviceKey() const { return {m_devicePort, m_DevicePath, DeviceMode()}; }
    uint32_t Timeout() const { return m_nTimeout; }
    bool HasWriteHandle() const { return m_hWrite != nullptr; }
    // Why the last OpenDevice failed (None after a success).
    OpenError LastOpenError() const { return m_lastOpenError; }
    Clock& GetClock() { return m_bus.GetClock(); }
    // The shared output buffer, for tests of what earlier writes left there.
    std::span<const uint8_t> ReportBuffer() const { return m_ReportBuf; }

  private:
    uint32_t Read(std::span<uint8_t> out, size_t from);

    HidBus& m_bus;
    DebugOutput m_debugOutput;

    DeviceEventSink* m_notifySink = nullptr;
    std::unique_ptr<HidConnection> m_hWrite;
    std::unique_ptr<HidConnection> m_hRead;
    std::string m_DevicePath;
    uint32_t m_nTimeout = TIMEOUT_BEFORE_OPEN_MS;
    bool m_bRegistered = false;
    std::unique_ptr<DeviceMonitor> m_hDevNotify;

    DEVICE_IDENTITY m_DeviceIdentity;
    // Shared by WriteReport0 and WriteReport81; only the bytes a write copies are replaced.
    std::array<uint8_t, OUTPUT_REPORT_SIZE> m_ReportBuf{};
    OpenError m_lastOpenError = OpenError::None;
    std::string m_matchPort;
    std::string m_matchPath;
    std::string m_devicePort;
    std::string m_deviceSerial;
};

}  // namespace vorlix
