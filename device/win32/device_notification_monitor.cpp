/*
 * Collects Windows device-change notices for HID interfaces through a hidden message-only window.
 * Create registers the window class once per process, makes the window with the monitor as its
 * creation parameter, and registers for HID interface notices. WindowProc turns each
 * WM_DEVICECHANGE into events queued in m_waiting. Dispatch pumps the window's messages and then
 * hands that queue to the sink.
 */
#include "device/win32/device_notification_monitor.h"

extern "C" {
#include <hidsdi.h>
}

namespace vorlix {

namespace {

constexpr wchar_t kWindowClass[] = L"VorlixDeviceNotifications";

bool RegisterWindowClass(WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // A class of this name already registered in the process is reused, so a second Create does
    // not fail in RegisterClassExW.
    if (GetClassInfoExW(instance, kWindowClass, &existing)) {
        return true;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0;
}

}  // namespace

std::vector<DeviceEvent> EventsForDeviceChange(WPARAM change, const DEV_BROADCAST_HDR* header) {
    // Arrival and removal count only for device-interface broadcasts; a null header or another
    // device type yields no events.
    const bool isInterface = header != nullptr && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE;
    switch (change) {
        case DBT_DEVNODES_CHANGED:
            // A change to the node tree alone gives just DevNodesChanged, while arrival and
            // removal add their own event after it.
            return {DeviceEvent::DevNodesChanged};
        case DBT_DEVICEARRIVAL:
            if (isInterface) {
                return {DeviceEvent::DevNodesChanged, DeviceEvent::Arrival};
            }
            break;
        case DBT_DEVICEREMOVECOMPLETE:
            if (isInterface) {
                return {DeviceEvent::DevNodesChanged, DeviceEvent::RemoveComplete};
            }
            break;
        default:
            break;
    }
    return {};
}

std::unique_ptr<DeviceNotificationMonitor> DeviceNotificationMonitor::Create() {
    if (!RegisterWindowClass(&WindowProc)) {
        return nullptr;
    }
    std::unique_ptr<DeviceNotificationMonitor> monitor(new DeviceNotificationMonitor());
    monitor->m_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), monitor.get());
    // Returning here destroys the partly made monitor, and its destructor skips every handle that
    // is still null.
    if (monitor->m_window == nullptr) {
        return nullptr;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    monitor->m_registration =
        RegisterDeviceNotificationW(monitor->m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (monitor->m_registration == nullptr) {
        return nullptr;
    }
    return monitor;
}

DeviceNotificationMonitor::~DeviceNotificationMonitor() {
    if (m_registration != nullptr) {
        UnregisterDeviceNotification(m_registration);
    }
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
}

void DeviceNotificationMonitor::Dispatch(DeviceEventSink& sink) {
    MSG message;
    // Pumps only this window's messages; WindowProc runs inside DispatchMessageW and queues the
    // events there.
    while (PeekMessageW(&message, m_window, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
    // A handler may destroy this monitor (a controller that closes its device link); take the events first.
    std::deque<DeviceEvent> events;
    events.swap(m_waiting);
    for (const DeviceEvent e : events) {
        sink.OnDeviceChange(e);
    }
}

LRESULT CALLBACK DeviceNotificationMonitor::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                       LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // WM_NCCREATE carries the pointer given to CreateWindowExW, and storing it here lets later
        // messages find the monitor.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_DEVICECHANGE) {
        auto* self = reinterpret_cast<DeviceNotificationMonitor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // While no monitor is stored the user data reads as null, and the notice is dropped.
        if (self != nullptr) {
            for (const DeviceEvent e :
                 EventsForDeviceChange(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam))) {
                self->m_waiting.push_back(e);
            }
        }
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vorlix
