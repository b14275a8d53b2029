/*
 * Backs each Win32HidApi method with the real SetupAPI, cfgmgr32, HID and file call it stands for,
 * returned by MakeSystemWin32HidApi. The HID interface class GUID is read once at construction and
 * shared by the calls that build and walk the interface set. Enumeration, device-tree walks and
 * overlapped I/O keep no other state between calls, and CreateDeviceMonitor passes on to
 * DeviceNotificationMonitor::Create.
 */
#include <vector>

#include "device/win32/device_notification_monitor.h"
#include "device/win32/win32_hid_api.h"

namespace vorlix {

namespace {

class SystemWin32HidApi final : public Win32HidApi {
  public:
    // GetHidInterfaceSet and EnumInterface both use this GUID, so the set and its enumeration
    // always cover the same class.
    SystemWin32HidApi() { HidD_GetHidGuid(&m_hidGuid); }

    HDEVINFO GetHidInterfaceSet() override {
        return SetupDiGetClassDevsW(&m_hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }
    void DestroyInterfaceSet(HDEVINFO set) override { SetupDiDestroyDeviceInfoList(set); }
    bool EnumInterface(HDEVINFO set, DWORD index, SP_DEVICE_INTERFACE_DATA& data) override {
        // An invalid set reads as the end of the set, so a caller's enumeration loop simply stops.
        if (set == INVALID_HANDLE_VALUE) {
            return false;
        }
        // SetupAPI checks cbSize on every call, so it is set again here even if the caller set it.
        data.cbSize = sizeof(data);
        return SetupDiEnumDeviceInterfaces(set, nullptr, &m_hidGuid, index, &data) != FALSE;
    }
    bool GetInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                            SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD& required,
                            DWORD& error) override {
        // Cleared first so that a caller sees 0 when the call reports no size; `error` is left
        // untouched on success.
        required = 0;
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, &required, nullptr)) {
            return true;
        }
        error = GetLastError();
        return false;
    }

    DEVINST InterfaceNode(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) override {
        DWORD required = 0;
        // This call only asks for the size; its failure with a null buffer is the expected
        // outcome.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
        // A size below the fixed record means there is no record to fill, and 0 stands for no
        // node.
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            return 0;
        }
        std::vector<uint8_t> buffer(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize takes the fixed record's size, not the buffer's size, as SetupAPI requires.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        // Only this device record yields the node; the path in `detail` is thrown away.
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof(info);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, &info)) {
            return 0;
        }
        return info.DevInst;
    }
    DEVINST ParentNode(DEVINST node) override {
        DEVINST parent = 0;
        return CM_Get_Parent(&parent, node, 0) == CR_SUCCESS ? parent : 0;
    }
    std::wstring DeviceId(DEVINST node) override {
        // The array is one longer than the length passed and zero-filled, so an ID of full length
        // still ends in a terminator.
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
        if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
            return {};
        }
        return id;
    }
    std::wstring FirstLocationPath(DEVINST node) override {
        ULONG type = 0;
        ULONG length = 0;
        // The size query must report CR_BUFFER_SMALL; any other result, or a zero length, means
        // the node has no location paths.
        if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, &type, nullptr, &length, 0) !=
                CR_BUFFER_SMALL ||
            length == 0) {
            return {};
        }
        // `length` is in bytes: 20 bytes give 10 characters plus 2 zeros, 12 in all, so the text
        // ends even if the stored data does not.
        std::vector<wchar_t> paths(length / sizeof(wchar_t) + 2, L'\0');  // a REG_MULTI_SZ, ended twice
        if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, &type, paths.data(), &length, 0) !=
                CR_SUCCESS ||
            type != REG_MULTI_SZ) {
            return {};
        }
        // Building the string stops at the first terminator, so only the first path of the list is
        // returned.
        return paths.data();
    }

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD flags, DWORD& error) override {
        HANDLE h = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        // `error` is written only on failure, so a caller can read it only when the handle is
        // invalid.
        if (h == INVALID_HANDLE_VALUE) {
            error = GetLastError();
        }
        return h;
    }
    bool GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) override {
        return HidD_GetAttributes(device, &attributes) != FALSE;
    }
    void Close(HANDLE handle) override { CloseHandle(handle); }

    HANDLE CreateSignalledEvent() override { return CreateEventW(nullptr, TRUE, TRUE, nullptr); }
    bool Read(HANDLE device, void* buffer, DWORD size, OVERLAPPED& overlapped, DWORD& error) override {
        // TRUE means the read completed at once; with ERROR_IO_PENDING it goes on, and the event
        // is signalled when it ends.
        if (ReadFile(device, buffer, size, nullptr, &overlapped)) {
            return true;
        }
        error = GetLastError();
        return false;
    }
    DWORD Wait(HANDLE event, DWORD milliseconds) override { return WaitForSingleObject(event, milliseconds); }
    void CancelIo(HANDLE device) override { ::CancelIo(device); }
    bool GetOverlappedResult(HANDLE device, OVERLAPPED& overlapped, DWORD& transferred, bool wait) override {
        return ::GetOverlappedResult(device, &overlapped, &transferred, wait ? TRUE : FALSE) != FALSE;
    }
    bool Write(HANDLE device, const void* data, DWORD size, OVERLAPPED& overlapped, DWORD& error) override {
        if (WriteFile(device, data, size, nullptr, &overlapped)) {
            return true;
        }
        error = GetLastError();
        return false;
    }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
    // A nullptr from Create passes through, and the bus then falls back to rescanning.
    std::unique_ptr<DeviceMonitor> CreateDeviceMonitor() override {
        return DeviceNotificationMonitor::Create();
    }

  private:
    GUID m_hidGuid{};
};

}  // namespace

std::unique_ptr<Win32HidApi> MakeSystemWin32HidApi() {
    return std::make_unique<SystemWin32HidApi>();
}

}  // namespace vorlix
