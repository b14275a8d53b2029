#include "device/rescan_monitor.h"

#include <algorithm>

namespace vorlix {

RescanMonitor::RescanMonitor(Enumerator enumerate, std::chrono::milliseconds interval)
    : m_enumerate(std::move(enumerate)), m_interval(interval) {
    if (auto first = m_enumerate()) {
        m_last = std::move(*first);
    }
}

void RescanMonitor::Dispatch(DeviceEventSink& sink) {
    auto now = m_enumerate();
    if (!now) {
        return;  // no snapshot this time; compare against the last good one next time
    }
    auto contains = [](const std::vector<HidInterfaceInfo>& set, const HidInterfaceInfo& item) {
        return std::find(set.begin(), set.end(), item) != set.end();
    };
    std::vector<DeviceEvent> events;
    for (const auto& gone : m_last) {
        if (!contains(*now, gone)) {
            events.push_back(DeviceEvent::DevNodesChanged);
            events.push_back(DeviceEvent::RemoveComplete);
        }
    }
    for (const auto& came : *now) {
        if (!contains(m_last, came)) {
            events.push_back(DeviceEvent::DevNodesChanged);
            events.push_back(DeviceEvent::Arrival);
        }
    }
    m_last = std::move(*now);
    for (DeviceEvent e : events) {
        sink.OnDeviceChange(e);
    }
}

namespace {

struct Collect final : DeviceEventSink {
    std::vector<DeviceEvent> events;
    void OnDeviceChange(DeviceEvent e) override { events.push_back(e); }
};

}  // namespace

BackedMonitor::BackedMonitor(std::unique_ptr<DeviceMonitor> notifications,
                             RescanMonitor::Enumerator enumerate, Clock& clock, Clock::Duration rescanEvery)
    : m_notifications(std::move(notifications)),
      m_rescan(std::move(enumerate), std::chrono::duration_cast<std::chrono::milliseconds>(rescanEvery)),
      m_clock(clock),
      m_rescanEvery(rescanEvery),
      m_rescannedAt(clock.Now()) {}

void BackedMonitor::Dispatch(DeviceEventSink& sink) {
    // Everything is settled before the first event goes out: a handler may destroy this monitor.
    Collect notified;
    m_notifications->Dispatch(notified);
    const auto now = m_clock.Now();
    Collect rescanned;
    if (!notified.events.empty() || now - m_rescannedAt >= m_rescanEvery) {
        m_rescannedAt = now;
        m_rescan.Dispatch(rescanned);
    }
    // After a notification the rescan only takes the new state in; what it finds was announced already.
    const std::vector<DeviceEvent>& events = notified.events.empty() ? rescanned.events : notified.events;
    for (const DeviceEvent e : events) {
        sink.OnDeviceChange(e);
    }
}

}  // namespace vorlix
