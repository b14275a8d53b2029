#pragma once

#include <windows.h>
// dbt.h uses the types of windows.h without including it.
#include <dbt.h>

#include <deque>
#include <memory>
#include <vector>

#include "device/device_events.h"

namespace vorlix {

// What one WM_DEVICECHANGE means to the controller: an interface that came or went is a tree change followed
// by the arrival or removal (the order the rest of the program expects from every monitor); a bare
// DBT_DEVNODES_CHANGED is a tree change; anything else is nothing.
std::vector<DeviceEvent> EventsForDeviceChange(WPARAM change, const DEV_BROADCAST_HDR* header);

// Device events from the system: a message-only window registered for the HID interface class with
// RegisterDeviceNotificationW. The window belongs to the thread that creates the monitor; Dispatch must be
// called on that thread. It handles the window's waiting messages itself, so a thread without a message loop
// (the command line) gets its events too.
class DeviceNotificationMonitor final : public DeviceMonitor {
  public:
    // nullptr when the window cannot be created or the registration is refused.
    static std::unique_ptr<DeviceNotificationMonitor> Create();
    ~DeviceNotificationMonitor() override;
    DeviceNotificationMonitor(const DeviceNotificationMonitor&) = delete;
    DeviceNotificationMonitor& operator=(const DeviceNotificationMonitor&) = delete;

    int PollFd() const override { return -1; }
    std::chrono::milliseconds PollInterval() const override { return std::chrono::milliseconds(50); }
    void Dispatch(DeviceEventSink& sink) override;

    HWND Window() const { return m_window; }

  private:
    DeviceNotificationMonitor() = default;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_window = nullptr;
    HDEVNOTIFY m_registration = nullptr;
    std::deque<DeviceEvent> m_waiting;
};

}  // namespace vorlix
