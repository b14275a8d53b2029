#pragma once

#include <memory>

#include "device/device_events.h"

struct udev;
struct udev_monitor;

namespace vorlix {

// Device events from the udev daemon's "udev" messages on the hidraw subsystem (sent after the rules ran, so
// permissions are set by the time an arrival is delivered).
class UdevMonitor final : public DeviceMonitor {
  public:
    static std::unique_ptr<UdevMonitor> Create();
    ~UdevMonitor() override;

    int PollFd() const override;
    std::chrono::milliseconds PollInterval() const override { return RESCAN_POLL_INTERVAL; }
    void Dispatch(DeviceEventSink& sink) override;

  private:
    UdevMonitor(udev* u, udev_monitor* m) : m_udev(u), m_monitor(m) {}
    udev* m_udev;
    udev_monitor* m_monitor;
};

}  // namespace vorlix
