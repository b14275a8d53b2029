#include "device/win32/win32_hid_bus.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <cwctype>
#include <limits>

#include "device/rescan_monitor.h"
#include "device/win32/win32_hid_api.h"
#include "text/utf16.h"

namespace vorlix {

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kInputReportSize = 65;

std::u16string AsUtf16(const wchar_t* text, size_t length) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");
    std::u16string out(length, u'\0');
    std::memcpy(out.data(), text, length * sizeof(char16_t));
    return out;
}

std::wstring AsWide(const std::u16string& text) {
    std::wstring out(text.size(), L'\0');
    std::memcpy(out.data(), text.data(), text.size() * sizeof(wchar_t));
    return out;
}

// The variable-length SP_DEVICE_INTERFACE_DETAIL_DATA_W record, kept across interfaces while it is big
// enough.
class DetailBuffer {
  public:
    bool Empty() const { return m_words.empty(); }
    void Release() {
        m_words.clear();
        m_size = 0;
    }
    void Allocate(DWORD size) {
        m_words.assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
        m_size = size;
        Record()->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    }
    SP_DEVICE_INTERFACE_DETAIL_DATA_W* Record() {
        return reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(m_words.data());
    }
    DWORD Size() const { return m_size; }
    // The path, up to its terminator or the end of the buffer, whichever comes first.
    std::u16string Path() {
        const size_t offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
        const size_t room = m_size > offset ? (m_size - offset) / sizeof(wchar_t) : 0;
        const wchar_t* path = Record()->DevicePath;
        size_t length = 0;
        while (length < room && path[length] != L'\0') {
            ++length;
        }
        return AsUtf16(path, length);
    }

  private:
    std::vector<uint64_t> m_words;  // 8-byte aligned storage for the record
    DWORD m_size = 0;
};

// Asks for the size of one interface's detail record and allocates a buffer of it.
bool SizeDetailBuffer(Win32HidApi& api, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, DetailBuffer& buffer) {
    DWORD required = 0;
    DWORD error = 0;
    api.GetInterfaceDetail(set, data, nullptr, 0, required, error);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        return false;
    }
    buffer.Allocate(required);
    return true;
}

std::optional<std::u16string> InterfacePath(Win32HidApi& api, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                                            DetailBuffer& buffer) {
    for (int attempt = 0; attempt < Win32HidBus::kDetailAttempts; ++attempt) {
        if (buffer.Empty() && !SizeDetailBuffer(api, set, data, buffer)) {
            continue;
        }
        DWORD required = 0;
        DWORD error = 0;
        if (api.GetInterfaceDetail(set, data, buffer.Record(), buffer.Size(), required, error)) {
            return buffer.Path();
        }
        // Most often this path is longer than the last one: size the buffer again for this interface.
        buffer.Release();
    }
    return std::nullopt;
}

class Win32HidConnection final : public HidConnection {
  public:
    Win32HidConnection(Win32HidApi& api, HANDLE write, HANDLE read)
        : m_api(api), m_write(write), m_read(read) {}
    ~Win32HidConnection() override {
        m_api.Close(m_write);
        m_api.Close(m_read);
    }

    bool Write(std::span<const uint8_t> report) override {
        HANDLE event = m_api.CreateSignalledEvent();
        if (event == nullptr) {
            return false;  // a write that could not be waited for is not started
        }
        // The report and the record stay in place until the write has completed, cancelled or not.
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        const auto size = static_cast<DWORD>(report.size());
        DWORD error = 0;
        if (!m_api.Write(m_write, report.data(), size, overlapped, error) && error != ERROR_IO_PENDING) {
            m_api.Close(event);
            return false;
        }
        DWORD transferred = 0;
        bool completed = false;
        if (m_api.Wait(event, static_cast<DWORD>(Win32HidBus::kWriteTimeout.count())) != WAIT_OBJECT_0) {
            m_api.CancelIo(m_write);
            // A write that completed while it was being cancelled went out all the same.
            completed = m_api.GetOverlappedResult(m_write, overlapped, transferred, true);
        } else {
            completed = m_api.GetOverlappedResult(m_write, overlapped, transferred, false);
        }
        m_api.Close(event);
        return completed && transferred == size;
    }

    ReadOutcome Read(std::span<uint8_t> report, std::chrono::milliseconds timeout) override {
        const auto ms = std::clamp<int64_t>(timeout.count(), 0, INFINITE - 1);
        HANDLE event = m_api.CreateSignalledEvent();
        if (event == nullptr) {
            // Nothing to wait on: the read takes its time all the same, so that a caller's retries keep their
            // pace instead of spinning.
            m_api.Sleep(static_cast<DWORD>(ms));
            return {ReadStatus::TimedOut, 0};
        }
        // Both stay in place until the read has completed, cancelled or not: the driver writes into them.
        std::array<uint8_t, 128> buffer{};
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;

        DWORD error = 0;
        if (!m_api.Read(m_read, buffer.data(), kInputReportSize, overlapped, error) &&
            error != ERROR_IO_PENDING) {
            m_api.Close(event);
            return {IsDeviceGone(error) ? ReadStatus::Gone : ReadStatus::TimedOut, 0};
        }

        DWORD transferred = 0;
        if (m_api.Wait(event, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
            m_api.CancelIo(m_read);
            // A report that came in while the read was being cancelled completes it instead: it is this
            // handle's next report, and the driver will not hand it out again.
            const bool completed = m_api.GetOverlappedResult(m_read, overlapped, transferred, true);
            m_api.Close(event);
            if (!completed || transferred == 0) {
                return {ReadStatus::TimedOut, 0};
            }
        } else {
            const bool completed = m_api.GetOverlappedResult(m_read, overlapped, transferred, false);
            m_api.Close(event);
            if (!completed) {
                // The read ended in an error: on this handle that is the device going away. (Its buffer holds
                // nothing of the device's, so it is never handed on as a report.)
                return {ReadStatus::Gone, 0};
            }
        }
        const size_t length = std::min<size_t>({transferred, buffer.size(), report.size()});
        std::copy_n(buffer.begin(), length, report.begin());
        return {ReadStatus::Received, length};
    }

  private:
    static bool IsDeviceGone(DWORD error) {
        switch (error) {
            case ERROR_DEVICE_NOT_CONNECTED:
            case ERROR_BAD_COMMAND:
            case ERROR_GEN_FAILURE:
            case ERROR_INVALID_HANDLE:
            case ERROR_FILE_NOT_FOUND:
                return true;
            default:
                return false;
        }
    }

    Win32HidApi& m_api;
    HANDLE m_write;
    HANDLE m_read;
};

}  // namespace

Win32HidBus::Win32HidBus(std::unique_ptr<Win32HidApi> api, Clock& clock)
    : m_api(std::move(api)), m_clock(clock) {}

Win32HidBus::~Win32HidBus() = default;

OpenError Win32HidBus::FoldOpenError(unsigned long error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return OpenError::PermissionDenied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
            return OpenError::NotFound;
        default:
            return OpenError::Other;
    }
}

namespace {

std::string UsbPortOf(Win32HidApi& api, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
    // Up from the HID collection: past the USB interface of a composite device (`USB\VID_…&MI_00`) to the
    // USB device itself, whose location path names the port chain (`…#USBROOT(0)#USB(2)#USB(3)`) and stays
    // the same when the device re-enumerates with another product ID.
    DEVINST node = api.InterfaceNode(set, data);
    for (int depth = 0; node != 0 && depth < 8; ++depth) {
        node = api.ParentNode(node);
        if (node == 0) {
            break;
        }
        std::wstring id = api.DeviceId(node);
        for (wchar_t& c : id) {
            c = static_cast<wchar_t>(towupper(c));
        }
        if (id.rfind(L"USB\\", 0) != 0 || id.find(L"&MI_") != std::wstring::npos) {
            continue;
        }
        const std::wstring location = api.FirstLocationPath(node);
        return Utf8FromUtf16(std::u16string(location.begin(), location.end()));
    }
    return {};
}

}  // namespace

std::optional<std::vector<HidInterfaceInfo>> Win32HidBus::Enumerate() {
    HDEVINFO set = m_api->GetHidInterfaceSet();
    if (set == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::vector<HidInterfaceInfo> list;
    DetailBuffer buffer;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof(data);
        if (!m_api->EnumInterface(set, index, data)) {
            break;
        }
        const auto path = InterfacePath(*m_api, set, data, buffer);
        if (!path) {
            continue;
        }
        const std::wstring wide = AsWide(*path);
        DWORD error = 0;
        HANDLE device = m_api->Open(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareReadWrite,
                                    FILE_FLAG_OVERLAPPED, error);
        if (device == INVALID_HANDLE_VALUE) {
            continue;
        }
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        const bool known = m_api->GetAttributes(device, attributes);
        m_api->Close(device);
        if (known) {
            HidInterfaceInfo info;
            info.path = Utf8FromUtf16(*path);
            info.vendorId = attributes.VendorID;
            info.productId = attributes.ProductID;
            info.port = UsbPortOf(*m_api, set, data);
            list.push_back(std::move(info));
        }
    }
    m_api->DestroyInterfaceSet(set);
    return list;
}

OpenResult Win32HidBus::Open(const std::string& path) {
    const std::wstring wide = AsWide(Utf16FromUtf8(path));
    DWORD error = 0;
    HANDLE write = m_api->Open(wide.c_str(), GENERIC_WRITE, kShareReadWrite, FILE_FLAG_OVERLAPPED, error);
    if (write == INVALID_HANDLE_VALUE) {
        return {nullptr, FoldOpenError(error)};
    }
    HANDLE read = m_api->Open(wide.c_str(), GENERIC_READ, kShareReadWrite, FILE_FLAG_OVERLAPPED, error);
    if (read == INVALID_HANDLE_VALUE) {
        m_api->Close(write);
        return {nullptr, FoldOpenError(error)};
    }
    return {std::make_unique<Win32HidConnection>(*m_api, write, read), OpenError::None};
}

std::unique_ptr<DeviceMonitor> Win32HidBus::CreateMonitor() {
    if (auto notifications = m_api->CreateDeviceMonitor()) {
        // An interface that arrives while the registration is being made, or whose notice the system drops
        // (Wine's can be missed under load), is still seen by the slow rescan beside the notifications.
        return std::make_unique<BackedMonitor>(
            std::move(notifications), [this] { return Enumerate(); }, m_clock, kBackstopRescan);
    }
    // Without the system's notifications, events come from comparing enumerations.
    return std::make_unique<RescanMonitor>([this] { return Enumerate(); }, RESCAN_POLL_INTERVAL);
}

}  // namespace vorlix
