#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlix {

// The few calls the backend makes into hidapi, behind a seam so that tests can stand in for the kernel.
// Results follow hidapi: counts, 0 for a read time-out, -1 with errno for failures.
class HidrawApi {
  public:
    struct Entry {
        std::string path;
        uint16_t vendorId;
        uint16_t productId;
        int interfaceNumber;
        uint16_t usagePage;
        std::string port = {};    // the USB device's name in sysfs (`1-2.3`), empty when not on USB
        std::string serial = {};  // its USB serial number (HID_UNIQ), empty when it has none
    };
    struct Handle {
        virtual ~Handle() = default;
    };

    virtual ~HidrawApi() = default;
    // nullopt when enumeration failed outright.
    virtual std::optional<std::vector<Entry>> Enumerate() = 0;
    // nullptr on failure, with the open's errno in `error`.
    virtual std::unique_ptr<Handle> Open(const std::string& path, int& error) = 0;
    virtual int Write(Handle& h, std::span<const uint8_t> data, int& error) = 0;
    virtual int ReadTimeout(Handle& h, std::span<uint8_t> buffer, int milliseconds, int& error) = 0;
    // The report descriptor of the hidraw node, or nullopt when it cannot be read.
    virtual std::optional<std::vector<uint8_t>> ReportDescriptor(const std::string& path) = 0;
    // Whether the system has a USB port of this name; nullopt when it cannot tell.
    virtual std::optional<bool> PortExists(const std::string& port) {
        (void)port;
        return std::nullopt;
    }
};

// The real thing: Debian's hidapi (hidraw backend) and sysfs.
std::unique_ptr<HidrawApi> MakeSystemHidrawApi();

}  // namespace vorlix
