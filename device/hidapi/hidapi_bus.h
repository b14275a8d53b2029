#pragma once

#include <memory>

#include "device/hid_bus.h"
#include "device/hidapi/hidraw_api.h"

namespace vorlix {

// HidBus over hidapi's hidraw backend.
//  - Enumeration lists one entry per top-level collection with the same path; entries are merged by path.
//  - Only paths that the last enumeration listed are opened (hidapi crashes on some other files).
//  - Reads go into a buffer larger than any report; unnumbered reports get their leading 0 back.
//  - A read returning -1 is "gone" unless errno says EINTR (errno is cleared first: some hidapi versions
//    leave it stale on unplug).
class HidapiBus final : public HidBus {
  public:
    explicit HidapiBus(std::unique_ptr<HidrawApi> api, Clock& clock = SystemClock());
    ~HidapiBus() override;

    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
    OpenResult Open(const std::string& path) override;
    std::unique_ptr<DeviceMonitor> CreateMonitor() override;
    Clock& GetClock() override { return m_clock; }
    std::optional<bool> PortExists(const std::string& port) override { return m_api->PortExists(port); }

    static OpenError FoldOpenErrno(int error);

  private:
    std::unique_ptr<HidrawApi> m_api;
    Clock& m_clock;
};

}  // namespace vorlix
