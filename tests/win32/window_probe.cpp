// window_probe.exe: looks at the top-level windows of a running program for the click-through test, which
// drives the dialog with real mouse clicks and keys and needs to know where things are and what they say.
//
//   window_probe.exe wait   TITLE ID [STATE]     waits (up to 30 s) for a window titled TITLE ("*": any
//                                                title) that has a child control ID, in STATE if given
//                                                (enabled or visible)
//   window_probe.exe rect   TITLE ID             prints "x y width height" of that control on the screen
//                                                (ID 0: the window itself)
//   window_probe.exe text   TITLE ID             prints the control's text in UTF-8
//   window_probe.exe pos    TITLE ID             prints a progress bar's position
//   window_probe.exe state  TITLE ID             prints "enabled" or "disabled", then "visible" or "hidden"
//   window_probe.exe gone   TITLE ID             waits (up to 30 s) until no such window is left
//   window_probe.exe list   - 0                  prints every top-level window: handle, process, whether
//                                                visible, class and title
//   window_probe.exe serve                       answers commands from stdin, one a line, so that a test
//                                                pays Wine's start once: COMMAND TAB TITLE TAB ID [TAB STATE
//                                                ("-" for none) [TAB SECONDS, the bound of wait and gone]];
//                                                each answer is the command's output, then "= STATUS"
// With WINDOW_PROBE_DESKTOP set, the windows of that (Wine virtual) desktop are looked at.
// Exit status 0 on success, 1 when the window is not there (or not in the asked state), 2 on bad usage.
#include <windows.h>
// commctrl.h needs the types of windows.h first.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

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

BOOL CALLBACK List(HWND window, LPARAM) {
    wchar_t title[512] = {};
    wchar_t windowClass[256] = {};
    GetWindowTextW(window, title, 512);
    GetClassNameW(window, windowClass, 256);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    std::printf("%p process %lu %s class \"%s\" title \"%s\"\n", static_cast<void*>(window), process,
                IsWindowVisible(window) ? "visible" : "hidden",
                vorlix::Utf8FromUtf16(reinterpret_cast<const char16_t*>(windowClass)).c_str(),
                vorlix::Utf8FromUtf16(reinterpret_cast<const char16_t*>(title)).c_str());
    return TRUE;
}

constexpr DWORD kWaitMs = 30000;
constexpr DWORD kStepMs = 100;
// A control of a program that does not answer within this is reported as not there.
constexpr UINT kAnswerMs = 10000;

// One command; its output on stdout, its status returned.
int Run(const std::wstring& command, const wchar_t* title, int id, const std::wstring& state, DWORD waitMs) {
    const bool wantEnabled = state == L"enabled";
    const bool wantVisible = state == L"visible";
    if (command == L"list") {
        EnumWindows(List, 0);
        return 0;
    }
    if (command == L"wait" || command == L"gone") {
        const bool wantPresent = command == L"wait";
        // By the clock: one look can take long on a loaded machine.
        const ULONGLONG until = GetTickCount64() + waitMs;
        for (;;) {
            const Search s = Find(title, id);
            const bool present = s.control && (!wantEnabled || IsWindowEnabled(s.control)) &&
                                 (!wantVisible || IsWindowVisible(s.control));
            if (present == wantPresent) {
                return 0;
            }
            if (GetTickCount64() >= until) {
                return 1;
            }
            Sleep(kStepMs);
        }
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
        DWORD_PTR position = 0;
        if (!SendMessageTimeoutW(s.control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &position)) {
            return 1;
        }
        std::printf("%ld\n", static_cast<long>(position));
        return 0;
    }
    return 2;
}

std::vector<std::wstring> Fields(const std::string& line) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        const std::u16string field =
            vorlix::Utf16FromUtf8(line.substr(start, tab == std::string::npos ? tab : tab - start));
        fields.emplace_back(field.begin(), field.end());
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

int Serve() {
    char buffer[2048];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        const std::vector<std::wstring> f = Fields(line);
        int status = 2;
        if (f.size() >= 3) {
            const std::wstring state = f.size() > 3 && f[3] != L"-" ? f[3] : L"";
            const DWORD waitMs = f.size() > 4 ? static_cast<DWORD>(_wtoi(f[4].c_str())) * 1000 : kWaitMs;
            status = Run(f[0], f[1].c_str(), _wtoi(f[2].c_str()), state, waitMs);
        }
        std::printf("= %d\n", status);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (const wchar_t* desktop = _wgetenv(L"WINDOW_PROBE_DESKTOP"); desktop && *desktop) {
        HDESK handle = OpenDesktopW(desktop, 0, FALSE, GENERIC_ALL);
        if (!handle || !SetThreadDesktop(handle)) {
            std::fprintf(stderr, "window_probe: cannot use that desktop (error %lu)\n", GetLastError());
            return 2;
        }
    }
    if (argc == 2 && std::wcscmp(argv[1], L"serve") == 0) {
        return Serve();
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: window_probe.exe wait|rect|text|pos|state|gone|list TITLE ID "
                     "[enabled|visible] | serve\n");
        return 2;
    }
    return Run(argv[1], argv[2], _wtoi(argv[3]), argc > 4 ? argv[4] : L"", kWaitMs);
}
