#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vorlix {

// The three device notifications the controller reacts to, numbered as the WM_DEVICECHANGE codes they stand
// for.
enum class DeviceEvent : uint16_t {
    DevNodesChanged = 0x0007,  // DBT_DEVNODES_CHANGED: something in the device tree changed
    Arrival = 0x8000,          // DBT_DEVICEARRIVAL: a HID interface came
    RemoveComplete = 0x8004,   // DBT_DEVICEREMOVECOMPLETE: a HID interface went
};

// How often a monitor that cannot be woken rescans (RescanMonitor), and how often the owner's loop calls
// Dispatch for a monitor whose descriptor it cannot watch: a receiver plugged in is noticed within a quarter
// of a second, and enumerating four times a second costs the system nothing it notices.
inline constexpr std::chrono::milliseconds RESCAN_POLL_INTERVAL{250};

class DeviceEventSink {
  public:
    virtual ~DeviceEventSink() = default;
    virtual void OnDeviceChange(DeviceEvent event) = 0;
};

// Watches for HID interfaces coming and going and delivers, for each, a tree-changed event followed by an
// arrival or a removal. It never calls back on its own thread: the owner's event loop calls Dispatch when
// PollFd() is readable, or every PollInterval() when there is no descriptor to watch.
class DeviceMonitor {
  public:
    virtual ~DeviceMonitor() = default;
    // A descriptor that becomes readable when events are waiting, or -1 when the owner must poll on a timer.
    virtual int PollFd() const = 0;
    virtual std::chrono::milliseconds PollInterval() const = 0;
    virtual void Dispatch(DeviceEventSink& sink) = 0;
};

}  // namespace vorlix
