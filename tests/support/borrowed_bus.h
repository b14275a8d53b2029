#pragma once

#include <memory>

#include "device/hid_bus.h"

namespace vorlix::test {

// Hands a bus the test owns to code that wants to own its bus (the command line's bus factory).
class BorrowedBus final : public HidBus {
  public:
    explicit BorrowedBus(HidBus& inner) : m_inner(inner) {}
    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return m_inner.Enumerate(); }
    OpenResult Open(const std::string& path) override { return m_inner.Open(path); }
    std::unique_ptr<DeviceMonitor> CreateMonitor() override { return m_inner.CreateMonitor(); }
    Clock& GetClock() override { return m_inner.GetClock(); }
    std::optional<bool> PortExists(const std::string& port) override { return m_inner.PortExists(port); }

  private:
    HidBus& m_inner;
};

}  // namespace vorlix::test
