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

}  // namespace vorlix
