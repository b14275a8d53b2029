/*
 * Opens a firmware file with CreateFileW from its UTF-8 path and refuses, from the open handle,
 * anything but an on-disk file that is not a directory. Reads go through ReadFile, and failures
 * carry the system's message text.
 */
#include <windows.h>

#include <algorithm>

#include "firmware/firmware_file.h"
#include "text/utf16.h"

namespace vorlix {

namespace {

std::string SystemReason(DWORD error) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the buffer itself, so the address
    // of `text` is passed cast as the buffer, and the buffer is freed with LocalFree.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When the code has no message text, its number is reported instead.
    if (n == 0) {
        return "system error " + std::to_string(error);
    }
    std::wstring reason(text, n);
    LocalFree(text);
    // Trailing line breaks and periods are stripped so the reason can sit mid-sentence in a larger
    // message.
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.')) {
        reason.pop_back();
    }
    return Utf8FromWide(reason);
}

class Win32FirmwareFile final : public FirmwareFile {
  public:
    Win32FirmwareFile(HANDLE handle, uint64_t size) : m_handle(handle), m_size(size) {}
    ~Win32FirmwareFile() override { CloseHandle(m_handle); }
    Win32FirmwareFile(const Win32FirmwareFile&) = delete;
    Win32FirmwareFile& operator=(const Win32FirmwareFile&) = delete;

    uint64_t Size() const override { return m_size; }

    Expected<size_t> Read(uint8_t* data, size_t size) override {
        size_t done = 0;
        while (done < size) {
            // Each call asks for at most 1 MiB, which also keeps the count within a DWORD for
            // requests over 4 GiB.
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
            DWORD n = 0;
            if (!ReadFile(m_handle, data + done, want, &n, nullptr)) {
                return Expected<size_t>::Fail(SystemReason(GetLastError()));
            }
            // ReadFile succeeding with 0 bytes read marks the end of the file.
            if (n == 0) {
                break;
            }
            done += n;
        }
        return done;
    }

  private:
    HANDLE m_handle;
    uint64_t m_size;
};

}  // namespace

Expected<std::unique_ptr<FirmwareFile>> FirmwareFile::Open(const std::string& path) {
    using Result = Expected<std::unique_ptr<FirmwareFile>>;
    // Read-only and shared with nobody, as firmware files have always been opened.
    HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);  // so that a directory opens, and is refused below
    if (handle == INVALID_HANDLE_VALUE) {
        return Result::Fail(SystemReason(GetLastError()));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // GetFileType refuses pipes and character devices; the directory attribute catches a directory
    // that FILE_FLAG_BACKUP_SEMANTICS let open.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        return Result::Fail("not a regular file");
    }
    // The size is joined from its high and low 32-bit halves.
    const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return std::unique_ptr<FirmwareFile>(std::make_unique<Win32FirmwareFile>(handle, size));
}

}  // namespace vorlix
