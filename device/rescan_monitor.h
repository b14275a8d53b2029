#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/clock.h"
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

// The system's notifications with a slow rescan beside them: a notification that never comes (an interface
// that arrived before the registration took effect, or a system that drops the notice) is made up for by
// comparing enumerations every `rescanEvery`. The notifications' own events are delivered as they come, and
// the rescan then takes the new state as its own, so that nothing is announced twice.
class BackedMonitor final : public DeviceMonitor {
  public:
    BackedMonitor(std::unique_ptr<DeviceMonitor> notifications, RescanMonitor::Enumerator enumerate,
                  Clock& clock, Clock::Duration rescanEvery);

    int PollFd() const override { return m_notifications->PollFd(); }
    std::chrono::milliseconds PollInterval() const override { return m_notifications->PollInterval(); }
    void Dispatch(DeviceEventSink& sink) override;

  private:
    std::unique_ptr<DeviceMonitor> m_notifications;
    RescanMonitor m_rescan;
    Clock& m_clock;
    Clock::Duration m_rescanEvery;
    Clock::TimePoint m_rescannedAt;
};

}  // namespace vorlix
