#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "device/device_events.h"
#include "device/hid_bus.h"

namespace vorlix {

// Device events without a udev daemon: every poll takes a fresh enumeration and compares it with the last
// one. Each interface that came yields a tree-changed event and an arrival; each that went, a tree-changed
// event and a removal.
class RescanMonitor final : public DeviceMonitor {
  public:
    using Enumerator = std::function<std::optional<std::vector<HidInterfaceInfo>>()>;

    RescanMonitor(Enumerator enumerate, std::chrono::milliseconds interval);

    int PollFd() const override { return -1; }
    std::chrono::milliseconds PollInterval() const override { return m_interval; }
    void Dispatch(DeviceEventSink& sink) override;

  private:
    Enumerator m_enumerate;
    std::chrono::milliseconds m_interval;
    std::vector<HidInterfaceInfo> m_last;
};

}  // namespace vorlix
