// window_probe.exe: looks at the top-level windows of a running program for the click-through test, which
// drives the dialog with real mouse clicks and keys and needs to know where things are and what they say.
//
//   window_probe.exe wait   TITLE ID [STATE]     waits (up to 30 s) for a window titled TITLE ("*": any
//   title)
//                                                that has a child control ID, in STATE if given (enabled or
//                                                visible)
//   window_probe.exe rect   TITLE ID             prints "x y width height" of that control on the screen
//                                                (ID 0: the window itself)
//   window_probe.exe text   TITLE ID             prints the control's text in UTF-8
//   window_probe.exe pos    TITLE ID             prints a progress bar's position
//   window_probe.exe state  TITLE ID             prints "enabled" or "disabled", then "visible" or "hidden"
//   window_probe.exe gone   TITLE ID             waits (up to 30 s) until no such window is left
//   window_probe.exe version FILE                prints FILE's version resource as Explorer reads it (one
//                                                "Name: value" line each, the fixed file version first)
// With WINDOW_PROBE_DESKTOP set, the windows of that (Wine virtual) desktop are looked at.
// Exit status 0 on success, 1 when the window is not there (or not in the asked state), 2 on bad usage.
#include <windows.h>
// commctrl.h needs the types of windows.h first.
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "text/utf16.h"

namespace {

struct Search {
    const wchar_t* title;
    int id;
    HWND window = nullptr;
    HWND control = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
    auto& s = *reinterpret_cast<Search*>(param);
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    if (std::wcscmp(s.title, L"*") != 0) {
        wchar_t title[512] = {};
        GetWindowTextW(window, title, 512);
        if (std::wcscmp(title, s.title) != 0) {
            return TRUE;
        }
    }
    HWND control = s.id == 0 ? window : GetDlgItem(window, s.id);
    if (!control) {
        return TRUE;
    }
    s.window = window;
    s.control = control;
    return FALSE;
}

Search Find(const wchar_t* title, int id) {
    Search s{title, id};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&s));
    return s;
}

// The version resource through the calls Explorer's Properties use: GetFileVersionInfo and VerQueryValue.
int PrintVersion(const wchar_t* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) {
        std::fprintf(stderr, "window_probe: no version resource (error %lu)\n", GetLastError());
        return 1;
    }
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(file, 0, size, data.data())) {
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) {
        return 1;
    }
    std::printf("FileVersion (fixed): %u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                unsigned{LOWORD(fixed->dwFileVersionLS)});
    for (const wchar_t* name : {L"ProductName", L"FileDescription", L"FileVersion", L"ProductVersion",
                                L"OriginalFilename", L"CompanyName"}) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        wchar_t* value = nullptr;
        if (VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value) {
            std::printf("%s: %s\n", vorlix::Utf8FromUtf16(reinterpret_cast<const char16_t*>(name)).c_str(),
                        vorlix::Utf8FromUtf16(reinterpret_cast<const char16_t*>(value)).c_str());
        }
    }
    return 0;
}

constexpr DWORD kWaitMs = 30000;
constexpr DWORD kStepMs = 100;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"version") == 0) {
        return PrintVersion(argv[2]);
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: window_probe.exe wait|rect|text|pos|state|gone TITLE ID [enabled|visible]\n");
        return 2;
    }
    if (const wchar_t* desktop = _wgetenv(L"WINDOW_PROBE_DESKTOP"); desktop && *desktop) {
        HDESK handle = OpenDesktopW(desktop, 0, FALSE, GENERIC_ALL);
        if (!handle || !SetThreadDesktop(handle)) {
            std::fprintf(stderr, "window_probe: cannot use that desktop (error %lu)\n", GetLastError());
            return 2;
        }
    }
    const std::wstring command = argv[1];
    const wchar_t* title = argv[2];
    const int id = _wtoi(argv[3]);
    const bool wantEnabled = argc > 4 && std::wcscmp(argv[4], L"enabled") == 0;
    const bool wantVisible = argc > 4 && std::wcscmp(argv[4], L"visible") == 0;

    if (command == L"wait" || command == L"gone") {
        const bool wantPresent = command == L"wait";
        for (DWORD waited = 0; waited <= kWaitMs; waited += kStepMs) {
            const Search s = Find(title, id);
            const bool present = s.control && (!wantEnabled || IsWindowEnabled(s.control)) &&
                                 (!wantVisible || IsWindowVisible(s.control));
            if (present == wantPresent) {
                return 0;
            }
            Sleep(kStepMs);
        }
        return 1;
    }
    const Search s = Find(title, id);
    if (!s.control) {
        return 1;
    }
    if (command == L"rect") {
        RECT r;
        GetWindowRect(s.control, &r);
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (command == L"text") {
        wchar_t text[4096] = {};
        GetWindowTextW(s.control, text, 4096);
        std::printf("%s\n", vorlix::Utf8FromUtf16(reinterpret_cast<const char16_t*>(text)).c_str());
        return 0;
    }
    if (command == L"state") {
        std::printf("%s %s\n", IsWindowEnabled(s.control) ? "enabled" : "disabled",
                    IsWindowVisible(s.control) ? "visible" : "hidden");
        return 0;
    }
    if (command == L"pos") {
        std::printf("%ld\n", static_cast<long>(SendMessageW(s.control, PBM_GETPOS, 0, 0)));
        return 0;
    }
    return 2;
}
