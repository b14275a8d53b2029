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
//   window_probe.exe focus  TITLE ID             exit 0 when that control has the keyboard focus (ID 0: the
//                                                window itself), 1 otherwise; prints the focused control's ID
//   window_probe.exe msaa   TITLE ID             what a screen reader reads through MSAA: the control's
//                                                role, name, value and description, one "key: text" a line
//   window_probe.exe fit    TITLE POINTS FACE    whether each control's text fits its rectangle, measured in
//                                                the dialog template's font (FACE at POINTS, at the screen's
//                                                DPI) as the control draws it, hidden controls too: one
//                                                "ID class need WxH have WxH ok|CLIPPED "text"" line each;
//                                                exit 1 when one is clipped
//   window_probe.exe layout TITLE 0              each control's rectangle in the window's client area, in
//                                                per mille of the client's width and height: "ID x y w h"
//   window_probe.exe version FILE                prints FILE's version resource as Explorer reads it (one
//                                                "Name: value" line each, the fixed file version first)
//   window_probe.exe fits   TITLE ID             the same for the window that has control ID, each visible
//                                                control (at any depth) measured in its own font (statics,
//                                                buttons, tree view items)
//   window_probe.exe texts  TITLE ID             for the window that has control ID: each static and button
//                                                (at any depth, in creation order), one "visible|hidden
//                                                CLASS ID text" line each, line breaks as spaces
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
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
                IsWindowVisible(window) ? "visible" : "hidden", vorlix::Utf8FromWide(windowClass).c_str(),
                vorlix::Utf8FromWide(title).c_str());
    return TRUE;
}

// --- The texts of a window's statics and buttons, shown or not (texts).
BOOL CALLBACK PrintText(HWND control, LPARAM) {
    wchar_t windowClass[64] = {};
    GetClassNameW(control, windowClass, 64);
    if (_wcsicmp(windowClass, L"Static") != 0 && _wcsicmp(windowClass, L"Button") != 0) {
        return TRUE;
    }
    wchar_t text[4096] = {};
    GetWindowTextW(control, text, 4096);
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    std::printf("%s %s %d %s\n", IsWindowVisible(control) ? "visible" : "hidden",
                vorlix::Utf8FromWide(windowClass).c_str(), GetDlgCtrlID(control),
                vorlix::Utf8FromWide(text).c_str());
    return TRUE;
}

// --- Whether texts fit their controls (fit, fits). One walk over a window's controls at any depth, each text
// measured as the control draws it: a static of a text kind wrapped at its width (one line for the kinds that
// do not wrap), its mnemonic prefix unless it says otherwise; a button on one line, beside its frame or its
// check mark; a tree view's items by the rectangles the tree gives them. The font is the one choice: the
// control's own, or a face and size a dialog template asks for.
struct TextFont {
    // nullptr: each control's own font (WM_GETFONT), the window as it is now: only the controls shown, and
    // a text's height in lines, as a box a few pixels lower than its lines still shows each of them (a line
    // counts when half of it shows).
    // Otherwise FACE at POINTS at the screen's DPI, the template's texts: every control, shown or not (a
    // label the program shows later included), and the height to the pixel.
    const wchar_t* face = nullptr;
    int points = 0;
};

struct Measuring {
    HDC dc;
    HFONT given;  // nullptr: the control's own
    bool asTemplate;
    int clipped = 0;
};

std::string Utf8(const wchar_t* text);

std::wstring TextOf(HWND control) {
    wchar_t text[4096] = {};
    GetWindowTextW(control, text, 4096);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

// One control's text against its client rectangle, one line each:
// "ID class need WxH have WxH ok|CLIPPED "text"". LINE: the height of one of its lines, where heights are
// judged in lines.
void Report(Measuring& m, HWND control, const wchar_t* what, const std::wstring& text, SIZE need, SIZE have,
            long line) {
    bool fits = need.cx <= have.cx;
    if (m.asTemplate || line <= 0) {
        fits = fits && need.cy <= have.cy;
    } else {
        const long lines = (need.cy + line - 1) / line;
        fits = fits && lines <= std::max(1L, (have.cy + line / 2) / line);
    }
    m.clipped += fits ? 0 : 1;
    // One line per control: the text's line breaks become spaces.
    std::string shown = Utf8(text.c_str());
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    std::printf("%d %s need %ldx%ld have %ldx%ld %s \"%s\"\n", GetDlgCtrlID(control), Utf8(what).c_str(),
                need.cx, need.cy, have.cx, have.cy, fits ? "ok" : "CLIPPED", shown.c_str());
}

// A tree view's items against the tree's width. The item rectangles live in the other process: the messages'
// buffers are put there.
void CheckTree(HWND tree, Measuring& m) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) {
        return;
    }
    struct Remote {
        RECT rect;
        TVITEMW item;
        wchar_t text[512];
    };
    auto* remote =
        static_cast<Remote*>(VirtualAllocEx(process, nullptr, sizeof(Remote), MEM_COMMIT, PAGE_READWRITE));
    RECT client;
    GetClientRect(tree, &client);
    std::vector<HTREEITEM> pending;
    if (auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))) {
        pending.push_back(root);
    }
    while (remote && !pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        if (auto next = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
            pending.push_back(next);
        }
        if (auto child = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)))) {
            pending.push_back(child);
        }
        Remote local{};
        // TVM_GETITEMRECT takes the item in the rectangle's first bytes.
        std::memcpy(&local.rect, &item, sizeof item);
        local.item.mask = TVIF_TEXT;
        local.item.hItem = item;
        local.item.pszText = remote->text;
        local.item.cchTextMax = 512;
        if (!WriteProcessMemory(process, remote, &local, sizeof local, nullptr)) {
            break;
        }
        SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&remote->rect));
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&remote->item));
        if (!ReadProcessMemory(process, remote, &local, sizeof local, nullptr)) {
            break;
        }
        local.text[511] = L'\0';
        // Across only: the tree scrolls down, not sideways.
        Report(m, tree, L"tree-item", local.text, {local.rect.right, 0}, {client.right, 0}, 0);
    }
    if (remote) {
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
}

// The extent DrawText gives the text in the measuring font at this width (0 with DT_SINGLELINE: any width).
SIZE Measure(const Measuring& m, HWND control, const std::wstring& text, LONG width, UINT format) {
    const HFONT font = m.given ? m.given : reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font ? SelectObject(m.dc, font) : nullptr;
    RECT r{0, 0, width, 0};
    DrawTextW(m.dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    if (old) {
        SelectObject(m.dc, old);
    }
    return {r.right - r.left, r.bottom - r.top};
}

BOOL CALLBACK CheckFit(HWND control, LPARAM param) {
    auto& m = *reinterpret_cast<Measuring*>(param);
    if (!m.asTemplate && !IsWindowVisible(control)) {
        return TRUE;
    }
    const std::wstring cls = ClassOf(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    RECT client;
    GetClientRect(control, &client);
    const SIZE have{client.right - client.left, client.bottom - client.top};
    const std::wstring text = TextOf(control);
    const auto line = [&] { return Measure(m, control, L"Ag", 0, DT_SINGLELINE).cy; };
    if (_wcsicmp(cls.c_str(), L"SysTreeView32") == 0) {
        CheckTree(control, m);
    } else if (text.empty()) {
        return TRUE;
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        const LONG kind = style & SS_TYPEMASK;
        const UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT) {
            Report(m, control, cls.c_str(), text,
                   Measure(m, control, text, have.cx, DT_WORDBREAK | DT_EXPANDTABS | prefix), have, line());
        } else if (kind == SS_LEFTNOWORDWRAP || kind == SS_SIMPLE) {
            Report(m, control, cls.c_str(), text,
                   Measure(m, control, text, 0, DT_SINGLELINE | DT_EXPANDTABS | prefix), have, line());
        }
        // The other kinds (icons, bitmaps, frames) draw no text.
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        const LONG kind = style & BS_TYPEMASK;
        const bool box = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                         kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
        // A check box's or a radio button's mark and the gap after it; a push button's or a group box's edge
        // and focus rectangle on each side.
        const long beside =
            box ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
        SIZE need = Measure(m, control, text, 0, DT_SINGLELINE);
        need.cx += beside;
        Report(m, control, cls.c_str(), text, need, have, line());
    }
    return TRUE;
}

// Each text of the window's controls measured in FONT against its rectangle; exit status 1 when one is
// clipped.
int CheckTexts(HWND window, const TextFont& font) {
    HDC screen = GetDC(nullptr);
    HFONT given = nullptr;
    if (font.face) {
        given = CreateFontW(-MulDiv(font.points, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                            FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH, font.face);
    }
    Measuring m{CreateCompatibleDC(screen), given, font.face != nullptr};
    EnumChildWindows(window, CheckFit, reinterpret_cast<LPARAM>(&m));
    DeleteDC(m.dc);
    if (given) {
        DeleteObject(given);
    }
    ReleaseDC(nullptr, screen);
    return m.clipped == 0 ? 0 : 1;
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
                                L"OriginalFilename", L"CompanyName", L"LegalCopyright"}) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        wchar_t* value = nullptr;
        if (VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value) {
            std::printf("%s: %s\n", vorlix::Utf8FromWide(name).c_str(), vorlix::Utf8FromWide(value).c_str());
        }
    }
    return 0;
}

struct Controls {
    std::vector<HWND> list;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
    reinterpret_cast<Controls*>(param)->list.push_back(child);
    return TRUE;
}

std::vector<HWND> ChildControls(HWND window) {
    Controls c;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&c));
    return c.list;
}

int PrintLayout(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const long width = client.right > 0 ? client.right : 1;
    const long height = client.bottom > 0 ? client.bottom : 1;
    for (HWND control : ChildControls(window)) {
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        std::printf("%d %ld %ld %ld %ld\n", GetDlgCtrlID(control), r.left * 1000 / width,
                    r.top * 1000 / height, (r.right - r.left) * 1000 / width,
                    (r.bottom - r.top) * 1000 / height);
    }
    return 0;
}

constexpr DWORD kWaitMs = 30000;
constexpr DWORD kStepMs = 100;
// A control of a program that does not answer within this is reported as not there.
constexpr UINT kAnswerMs = 10000;

std::string Utf8(const wchar_t* text) {
    return vorlix::Utf8FromWide(text ? text : L"");
}

// One property read through IAccessible; "(none)" when the object has no such property, and the failing
// HRESULT when it cannot be read.
template <class Get>
std::string Property(Get get) {
    BSTR text = nullptr;
    const HRESULT hr = get(&text);
    std::string result;
    if (hr == S_OK) {
        // One line per property: the line breaks of a text become spaces.
        result = Utf8(text);
        for (char& c : result) {
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
    } else if (hr == S_FALSE || hr == DISP_E_MEMBERNOTFOUND) {
        result = "(none)";
    } else {
        char code[32];
        std::snprintf(code, sizeof code, "(error 0x%08lx)", static_cast<unsigned long>(hr));
        result = code;
    }
    SysFreeString(text);
    return result;
}

int PrintMsaa(HWND control) {
    // The object lives in the program's process and comes over by COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccessible* acc = nullptr;
    const HRESULT hr = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                                  __uuidof(IAccessible), reinterpret_cast<void**>(&acc));
    if (FAILED(hr) || !acc) {
        // The object the system makes for a window that offers none of its own, built in this process from
        // the window's messages: what a screen reader gets when the program's object cannot be reached.
        const HRESULT standard = CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                                           reinterpret_cast<void**>(&acc));
        if (FAILED(standard) || !acc) {
            std::printf("error: AccessibleObjectFromWindow 0x%08lx, CreateStdAccessibleObject 0x%08lx\n",
                        static_cast<unsigned long>(hr), static_cast<unsigned long>(standard));
            return 1;
        }
        std::printf("via: CreateStdAccessibleObject (AccessibleObjectFromWindow 0x%08lx)\n",
                    static_cast<unsigned long>(hr));
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role;
    VariantInit(&role);
    std::string roleText = "(none)";
    if (acc->get_accRole(self, &role) == S_OK && role.vt == VT_I4) {
        wchar_t name[128] = {};
        GetRoleTextW(static_cast<DWORD>(role.lVal), name, 128);
        roleText = std::to_string(role.lVal) + " " + Utf8(name);
    }
    VariantClear(&role);
    std::printf("role: %s\n", roleText.c_str());
    std::printf("name: %s\n", Property([&](BSTR* t) { return acc->get_accName(self, t); }).c_str());
    std::printf("value: %s\n", Property([&](BSTR* t) { return acc->get_accValue(self, t); }).c_str());
    std::printf("description: %s\n",
                Property([&](BSTR* t) { return acc->get_accDescription(self, t); }).c_str());
    acc->Release();
    return 0;
}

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
    if (command == L"fit" || command == L"layout") {
        const Search window = Find(title, 0);
        if (!window.window) {
            return 1;
        }
        return command == L"fit" ? CheckTexts(window.window, {state.c_str(), id})
                                 : PrintLayout(window.window);
    }
    const Search s = Find(title, id);
    if (!s.control) {
        return 1;
    }
    if (command == L"fits") {
        return CheckTexts(s.window, {});
    }
    if (command == L"texts") {
        EnumChildWindows(s.window, PrintText, 0);
        return 0;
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
        std::printf("%s\n", vorlix::Utf8FromWide(text).c_str());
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
    if (command == L"focus") {
        GUITHREADINFO info{.cbSize = sizeof(GUITHREADINFO)};
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(s.window, nullptr), &info)) {
            return 1;
        }
        std::printf("%d\n", info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : -2);
        return info.hwndFocus == s.control ? 0 : 1;
    }
    if (command == L"msaa") {
        return PrintMsaa(s.control);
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
    if (argc == 3 && std::wcscmp(argv[1], L"version") == 0) {
        return PrintVersion(argv[2]);
    }
    if (argc == 2 && std::wcscmp(argv[1], L"serve") == 0) {
        return Serve();
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: window_probe.exe "
                     "wait|rect|text|texts|pos|state|gone|focus|msaa|fits|list|layout TITLE ID "
                     "[enabled|visible] | fit TITLE POINTS FACE | serve | version FILE\n");
        return 2;
    }
    return Run(argv[1], argv[2], _wtoi(argv[3]), argc > 4 ? argv[4] : L"", kWaitMs);
}
