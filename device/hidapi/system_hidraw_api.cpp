#include <hidapi/hidapi.h>

#include <cerrno>
#include <mutex>

#include "device/hidapi/hidraw_api.h"
#include "device/hidapi/sysfs_enumeration.h"

namespace vorlix {

namespace {

class SystemHandle final : public HidrawApi::Handle {
  public:
    explicit SystemHandle(hid_device* d) : device(d) {}
    ~SystemHandle() override { hid_close(device); }
    hid_device* device;
};

class SystemHidrawApi final : public HidrawApi {
  public:
    SystemHidrawApi() { m_initialised = hid_init() == 0; }
    ~SystemHidrawApi() override { hid_exit(); }

    // From sysfs directly rather than hid_enumerate: hidapi 0.13 crashes when a node vanishes while it is
    // being listed, which is exactly what the receiver does when it switches modes during a rescan.
    std::optional<std::vector<Entry>> Enumerate() override {
        return EnumerateHidrawSysfs("/sys/class/hidraw");
    }

    std::unique_ptr<Handle> Open(const std::string& path, int& error) override {
        // hid_open_path keeps its error text in one process-wide string, which two threads opening at once
        // (flash --all) would free twice; reads and writes keep theirs per device.
        std::lock_guard lock(m_openMutex);
        errno = 0;
        hid_device* d = hid_open_path(path.c_str());
        error = errno;
        if (!d) {
            return nullptr;
        }
        return std::make_unique<SystemHandle>(d);
    }

    int Write(Handle& h, std::span<const uint8_t> data, int& error) override {
        errno = 0;
        const int n = hid_write(static_cast<SystemHandle&>(h).device, data.data(), data.size());
        error = errno;
        return n;
    }

    int ReadTimeout(Handle& h, std::span<uint8_t> buffer, int milliseconds, int& error) override {
        errno = 0;  // hidapi 0.13 leaves errno untouched when the device vanishes
        const int n = hid_read_timeout(static_cast<SystemHandle&>(h).device, buffer.data(), buffer.size(),
                                       milliseconds);
        error = errno;
        return n;
    }

    std::optional<std::vector<uint8_t>> ReportDescriptor(const std::string& path) override {
        return ReadReportDescriptor("/sys/class/hidraw", path);
    }
    std::optional<bool> PortExists(const std::string& port) override {
        return UsbPortExists("/sys/bus/usb/devices", port);
    }

  private:
    bool m_initialised = false;
    std::mutex m_openMutex;
};

}  // namespace

std::unique_ptr<HidrawApi> MakeSystemHidrawApi() {
    return std::make_unique<SystemHidrawApi>();
}

}  // namespace vorlix
