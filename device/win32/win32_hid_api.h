#pragma once

#include <windows.h>

#include <memory>
#include <string>

extern "C" {
#include <hidsdi.h>
}
#include <cfgmgr32.h>
#include <setupapi.h>

#include "device/device_events.h"

namespace vorlix {

// The Win32 calls the HID backend makes, one method each, so that tests can stand in for SetupAPI, the HID
// class driver and the file system. Results and out values follow the calls they wrap; `error` receives
// GetLastError() of a failed call.
class Win32HidApi {
  public:
    virtual ~Win32HidApi() = default;

    // SetupDiGetClassDevsW for the present HID interfaces (the class GUID from HidD_GetHidGuid);
    // INVALID_HANDLE_VALUE when no set can be had.
    virtual HDEVINFO GetHidInterfaceSet() = 0;
    virtual void DestroyInterfaceSet(HDEVINFO set) = 0;
    // SetupDiEnumDeviceInterfaces over the HID interface class; false at the end of the set.
    virtual bool EnumInterface(HDEVINFO set, DWORD index, SP_DEVICE_INTERFACE_DATA& data) = 0;
    // SetupDiGetDeviceInterfaceDetailW into `detail` of `size` bytes (nullptr and 0 to ask for the size).
    virtual bool GetInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                                    SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD& required,
                                    DWORD& error) = 0;

    // The device tree above an interface (cfgmgr32), for the USB port it is plugged into. 0 stands for no
    // node. The device node of the interface (SetupDiGetDeviceInterfaceDetailW's device record).
    virtual DEVINST InterfaceNode(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) = 0;
    virtual DEVINST ParentNode(DEVINST node) = 0;     // CM_Get_Parent
    virtual std::wstring DeviceId(DEVINST node) = 0;  // CM_Get_Device_IDW: `USB\VID_1D7A&PID_3109\...`
    virtual std::wstring FirstLocationPath(DEVINST node) = 0;  // CM_DRP_LOCATION_PATHS, its first string

    // CreateFileW with OPEN_EXISTING.
    virtual HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD flags, DWORD& error) = 0;
    virtual bool GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) = 0;
    virtual void Close(HANDLE handle) = 0;

    // An unnamed manual-reset event, created signalled; nullptr on failure.
    virtual HANDLE CreateSignalledEvent() = 0;
    virtual bool Read(HANDLE device, void* buffer, DWORD size, OVERLAPPED& overlapped, DWORD& error) = 0;
    virtual DWORD Wait(HANDLE event, DWORD milliseconds) = 0;
    virtual void CancelIo(HANDLE device) = 0;
    virtual bool GetOverlappedResult(HANDLE device, OVERLAPPED& overlapped, DWORD& transferred,
                                     bool wait) = 0;
    // An overlapped WriteFile (the handle opened with FILE_FLAG_OVERLAPPED): true when it completed at once,
    // false with ERROR_IO_PENDING when it goes on, as Read.
    virtual bool Write(HANDLE device, const void* data, DWORD size, OVERLAPPED& overlapped, DWORD& error) = 0;
    virtual void Sleep(DWORD milliseconds) = 0;

    // Device events from RegisterDeviceNotificationW for the HID interface class; nullptr when the system
    // will not give them.
    virtual std::unique_ptr<DeviceMonitor> CreateDeviceMonitor() = 0;
};

// The real thing.
std::unique_ptr<Win32HidApi> MakeSystemWin32HidApi();

}  // namespace vorlix
