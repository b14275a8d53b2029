#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/clock.h"
#include "device/device_events.h"

namespace vorlix {

// One HID interface as enumeration lists it.
struct HidInterfaceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1;
    uint16_t usagePage = 0;
    // Where the device is plugged in, as the system names the USB port (Linux: `1-2.3`); the device keeps it
    // when it re-enumerates in the other mode. Empty when the backend cannot tell.
    std::string port;
    // The USB serial number of the device it belongs to; empty where it has none or the backend cannot tell.
    std::string serial;

    bool operator==(const HidInterfaceInfo&) const = default;
};

enum class ReadStatus {
    Received,  // a report was copied out
    TimedOut,  // nothing arrived within the time-out
    Gone,      // the device is no longer there (unplugged, re-enumerated)
};

struct ReadOutcome {
    ReadStatus status = ReadStatus::TimedOut;
    size_t length = 0;  // bytes of the report, report ID included
};

// Why an open failed, folded from the operating system's codes so that a front end can say it plainly.
enum class OpenError {
    None,
    NotFound,          // the node is gone or never was
    PermissionDenied,  // present, but this user may not open it (Linux: no udev rule applied)
    Other,
};

const char* Describe(OpenError e);

// An open path. Reports cross this interface in one form on every platform:
//  - Write: the report ID in byte 0, then the report's bytes; exactly `report.size()` bytes are handed to the
//    system. For ID 0 (unnumbered reports) the system drops that byte on the wire, as hidraw and Windows do.
//  - Read: the input report with its report ID in byte 0, 0 for an unnumbered report (the Windows form). The
//    backend adds that 0 where the system returns unnumbered reports without it (Linux hidraw).
class HidConnection {
  public:
    virtual ~HidConnection() = default;
    [[nodiscard]] virtual bool Write(std::span<const uint8_t> report) = 0;
    [[nodiscard]] virtual ReadOutcome Read(std::span<uint8_t> report, std::chrono::milliseconds timeout) = 0;
};

struct OpenResult {
    std::unique_ptr<HidConnection> connection;
    OpenError error = OpenError::None;
};

// The seam under the device link: the hidapi backend for hardware, SimBus for the simulated receiver.
class HidBus {
  public:
    virtual ~HidBus() = default;
    // Every HID interface present, in the system's enumeration order, one entry per path. Empty optional when
    // the interface set cannot be obtained at all.
    virtual std::optional<std::vector<HidInterfaceInfo>> Enumerate() = 0;
    // Opens an enumerated path; a backend opens it twice to get one handle for output and one for input.
    virtual OpenResult Open(const std::string& path) = 0;
    // A source of device events for this bus; nullptr when none can be had.
    virtual std::unique_ptr<DeviceMonitor> CreateMonitor() = 0;
    // The clock that reads on this bus wait on.
    virtual Clock& GetClock() = 0;
    // Whether the system has a USB port of this name (`1-2.3`), whether or not anything is plugged into it;
    // nullopt when the backend cannot tell.
    virtual std::optional<bool> PortExists(const std::string& port) {
        (void)port;
        return std::nullopt;
    }
};

}  // namespace vorlix
