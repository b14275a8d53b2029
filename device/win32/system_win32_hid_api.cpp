#include "device/win32/device_notification_monitor.h"
#include "device/win32/win32_hid_api.h"

namespace vorlix {

namespace {

class SystemWin32HidApi final : public Win32HidApi {
  public:
    SystemWin32HidApi() { HidD_GetHidGuid(&m_hidGuid); }

    HDEVINFO GetHidInterfaceSet() override {
        return SetupDiGetClassDevsW(&m_hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }
    void DestroyInterfaceSet(HDEVINFO set) override { SetupDiDestroyDeviceInfoList(set); }
    bool EnumInterface(HDEVINFO set, DWORD index, SP_DEVICE_INTERFACE_DATA& data) override {
        if (set == INVALID_HANDLE_VALUE) {
            return false;
        }
        data.cbSize = sizeof(data);
        return SetupDiEnumDeviceInterfaces(set, nullptr, &m_hidGuid, index, &data) != FALSE;
    }
    bool GetInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                            SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD& required,
                            DWORD& error) override {
        required = 0;
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, &required, nullptr)) {
            return true;
        }
        error = GetLastError();
        return false;
    }

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD flags, DWORD& error) override {
        HANDLE h = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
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
    bool Write(HANDLE device, const void* data, DWORD size, DWORD& written) override {
        return WriteFile(device, data, size, &written, nullptr) != FALSE;
    }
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
