/*
 * Turns udev's hidraw add and remove messages into device events. Create builds a udev context and
 * a netlink monitor filtered to hidraw, and the object owns both from then on; the destructor
 * releases them. The caller polls the descriptor from PollFd and calls Dispatch when it is
 * readable.
 */
#include "device/hidapi/udev_monitor.h"

#include <libudev.h>

#include <cstring>
#include <vector>

namespace vorlix {

std::unique_ptr<UdevMonitor> UdevMonitor::Create() {
    udev* u = udev_new();
    if (!u) {
        return nullptr;
    }
    udev_monitor* m = udev_monitor_new_from_netlink(u, "udev");
    // Each failing step releases whatever was made before it and yields null, so only a monitor
    // that is receiving is ever handed out.
    if (!m || udev_monitor_filter_add_match_subsystem_devtype(m, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m) < 0) {
        if (m) {
            udev_monitor_unref(m);
        }
        udev_unref(u);
        return nullptr;
    }
    return std::unique_ptr<UdevMonitor>(new UdevMonitor(u, m));
}

UdevMonitor::~UdevMonitor() {
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
}

int UdevMonitor::PollFd() const {
    return udev_monitor_get_fd(m_monitor);
}

void UdevMonitor::Dispatch(DeviceEventSink& sink) {
    // Drain everything first, then deliver: the receiver decides by enumerating again, not by the event.
    std::vector<DeviceEvent> events;
    while (udev_device* d = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(d);
        // Other actions, and a device with no action, yield no event at all.
        if (action && std::strcmp(action, "add") == 0) {
            events.push_back(DeviceEvent::DevNodesChanged);
            events.push_back(DeviceEvent::Arrival);
        } else if (action && std::strcmp(action, "remove") == 0) {
            events.push_back(DeviceEvent::DevNodesChanged);
            events.push_back(DeviceEvent::RemoveComplete);
        }
        udev_device_unref(d);
    }
    for (DeviceEvent e : events) {
        sink.OnDeviceChange(e);
    }
}

}  // namespace vorlix
