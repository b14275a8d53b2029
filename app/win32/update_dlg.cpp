#include "app/win32/update_dlg.h"

#include <commctrl.h>
#include <commdlg.h>
// The GUIDs of the annotation service and its properties are defined in this file.
#include <initguid.h>
#include <oleacc.h>

#include <optional>
#include <utility>
#include <vector>

#include "app/win32/resource.h"
#include "device/win32/device_notification_monitor.h"
#include "text/texts.h"
#include "text/utf16.h"

namespace {

// UI Automation's LiveSetting as an annotation on a control: a screen reader on UI Automation then speaks a
// live-region event of that control without the focus moving there. 1 is "polite": after what it is saying.
// mingw-w64's headers have the property's id (UIA_LiveSettingPropertyId, 30135) but not its GUID, which an
// annotation needs: {C12BCD8E-2A8E-4950-8AE7-3625111D58EB}, the GUID Wine's UI Automation maps to that id.
constexpr GUID kLiveSettingPropertyGuid = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr int kLivePolite = 1;

}  // namespace

namespace vorlix {

namespace {

// Posted to the dialog when work from the update thread waits in its queue.
constexpr UINT WM_APP_RUN_QUEUED = WM_APP + 1;
// The timer that hands waiting device events to the controller, and the controller's own.
constexpr UINT_PTR kDeviceEventTimer = 1;
constexpr UINT_PTR kControllerTimer = 2;
// Room for a long path from the file dialog (the system's limit for paths with the \\?\ prefix).
constexpr DWORD kPathBufferChars = 32768;

std::wstring Wide(const std::string& utf8) {
    return WideFromUtf8(utf8);
}

std::string Utf8(const wchar_t* text) {
    return Utf8FromWide(text);
}

// The filter in the file dialog's form: the parts between "|" end with a NUL, the whole with two.
std::wstring FileDialogFilter(const std::string& filter) {
    std::wstring wide = Wide(filter);
    for (wchar_t& c : wide) {
        if (c == L'|') {
            c = L'\0';
        }
    }
    wide.push_back(L'\0');
    return wide;
}

struct FailureBoxText {
    std::wstring cause;    // what happened and what to do
    std::wstring support;  // the line that names the support log, or nothing
};

// A failure box's text and, apart, its line that names the support log: a path that a screen reader would
// read out group by group before the user reaches OK. The line starts with the support text's part before
// its "%1".
FailureBoxText SplitFailureText(const std::wstring& text, const std::wstring& supportText) {
    const std::wstring prefix = supportText.substr(0, supportText.find(L"%1"));
    FailureBoxText parts;
    if (prefix.empty()) {
        parts.cause = text;
        return parts;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L"\r\n", start);
        const std::wstring line =
            text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (parts.support.empty() && line.starts_with(prefix)) {
            parts.support = line;
        } else {
            parts.cause += (parts.cause.empty() ? L"" : L"\r\n") + line;
        }
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 2;
    }
    while (parts.cause.ends_with(L"\r\n")) {
        parts.cause.resize(parts.cause.size() - 2);
    }
    return parts;
}

}  // namespace

CUpdateDlg::CUpdateDlg(HidBus& bus, HWND parent, LogSink log, ControllerOptions options)
    : m_parent(parent),
      m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON))),
      m_log(std::move(log)),
      m_view(*this,
             {.onDialogThread = [this] { return GetCurrentThreadId() == m_threadId; },
              .wake =
                  [this] {
                      const HWND window = m_postTarget.load();
                      return window && PostMessageW(window, WM_APP_RUN_QUEUED, 0, 0);
                  }},
             bus, std::move(options)) {}

CUpdateDlg::~CUpdateDlg() = default;

INT_PTR CUpdateDlg::DoModal() {
    m_threadId = GetCurrentThreadId();
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE_DIALOG), m_parent,
                           &CUpdateDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CUpdateDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CUpdateDlg*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
        dialog->m_postTarget = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<CUpdateDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog ? dialog->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CUpdateDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_APP_RUN_QUEUED:
            RunQueued();
            return TRUE;
        case WM_DEVICECHANGE:
            // The system's broadcast to top-level windows: what the monitor heard of it is handed on now
            // rather than at the next tick, and a DBT_DEVNODES_CHANGED, which reaches only top-level windows,
            // goes to the controller through the entry the monitor's events use.
            Controller().DispatchDeviceEvents();
            for (const DeviceEvent e :
                 EventsForDeviceChange(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam))) {
                if (e == DeviceEvent::DevNodesChanged) {
                    Controller().OnDeviceChange(e);
                }
            }
            return TRUE;
        case WM_TIMER:
            if (wParam == kDeviceEventTimer) {
                Controller().DispatchDeviceEvents();
                return TRUE;
            }
            if (wParam == kControllerTimer) {
                Controller().OnTimer();
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_USB_UPDATE && HIWORD(wParam) == BN_CLICKED) {
                Controller().OnBnClickedUsbUpdate();
                return TRUE;
            }
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                OnCloseRequest(LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_PAINT:
            if (IsIconic(m_hWnd)) {
                OnPaint();
                return TRUE;
            }
            return FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_hIcon);
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        default:
            return FALSE;
    }
}

BOOL CUpdateDlg::OnInitDialog() {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_button = GetDlgItem(m_hWnd, IDC_USB_UPDATE);
    m_progress = GetDlgItem(m_hWnd, IDC_PROGRESS);
    m_upgraded = GetDlgItem(m_hWnd, IDC_UPGRADED_LABEL);
    m_info = GetDlgItem(m_hWnd, IDC_INFO);
    SendMessageW(m_progress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    m_view.InitDialog();
    CentreOnScreen();
    return TRUE;
}

void CUpdateDlg::SetUpAccessibility() {
    const uint16_t language = Language();
    // A progress bar shows no text, so its window text is free to carry its name: the standard accessible
    // object reads it where it finds no label. The annotation below says the same where the system has the
    // annotation service, and adds what the controls are for.
    const std::wstring progressName = Wide(LoadText(TXT_PROGRESS_NAME, language));
    SetWindowTextW(m_progress, progressName.c_str());
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    m_comInitialised = SUCCEEDED(com);
    if (m_comInitialised &&
        SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                   reinterpret_cast<void**>(&m_accProps)))) {
        const struct {
            HWND control;
            const MSAAPROPID& property;
            std::wstring text;
        } annotations[] = {
            {m_progress, PROPID_ACC_NAME, progressName},
            {m_progress, PROPID_ACC_DESCRIPTION, Wide(LoadText(TXT_PROGRESS_DESCRIPTION, language))},
            {m_button, PROPID_ACC_DESCRIPTION, Wide(LoadText(TXT_BUTTON_DESCRIPTION, language))},
            {m_info, PROPID_ACC_DESCRIPTION, Wide(LoadText(TXT_INFO_DESCRIPTION, language))},
        };
        for (const auto& a : annotations) {
            // Without the annotation the control still has its name from its text; nothing to report.
            m_accProps->SetHwndPropStr(a.control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, a.property,
                                       a.text.c_str());
        }
        // The two lines whose changes the user must hear: the notices in the place of the instructions, and
        // the upgraded line.
        VARIANT polite;
        VariantInit(&polite);
        polite.vt = VT_I4;
        polite.lVal = kLivePolite;
        for (HWND line : {m_info, m_upgraded}) {
            m_accProps->SetHwndProp(line, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                    kLiveSettingPropertyGuid, polite);
        }
    } else {
        m_accProps = nullptr;
    }
    // The focus frame shows from the start, not only after the first key.
    SendMessageW(m_hWnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
}

void CUpdateDlg::ClearAccessibility() {
    if (m_accProps) {
        const MSAAPROPID properties[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION, kLiveSettingPropertyGuid};
        for (HWND control : {m_progress, m_button, m_info, m_upgraded}) {
            m_accProps->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, properties,
                                       3);
        }
        m_accProps->Release();
        m_accProps = nullptr;
    }
    if (m_comInitialised) {
        CoUninitialize();
        m_comInitialised = false;
    }
}

void CUpdateDlg::Announce(HWND line) {
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, line, OBJID_CLIENT, CHILDID_SELF);
    NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, line, OBJID_CLIENT, CHILDID_SELF);
}

void CUpdateDlg::CentreOnScreen() {
    // The template places the dialog at 0,0 and leaves the centring to whoever shows it.
    RECT window;
    GetWindowRect(m_hWnd, &window);
    MONITORINFO monitor{.cbSize = sizeof(MONITORINFO)};
    const HWND owner = m_parent ? m_parent : m_hWnd;
    if (!GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return;
    }
    const RECT& area = monitor.rcWork;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CUpdateDlg::OnPaint() {
    // Minimised: the icon, centred in the client area.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

void CUpdateDlg::OnDestroy() {
    KillTimer(m_hWnd, kDeviceEventTimer);
    KillTimer(m_hWnd, kControllerTimer);
    m_postTarget = nullptr;
    m_view.Abandon();
    ClearAccessibility();
}

void CUpdateDlg::OnCloseRequest(int result) {
    if (m_view.MayCloseNow()) {
        EndDialog(m_hWnd, result);
    }
}

void CUpdateDlg::RunQueued() {
    // The dialog shows itself when its modal loop first falls idle; work from the update thread can come
    // earlier (a receiver already in boot mode asks for the file at once), and its questions belong in front
    // of a dialog the user can see.
    if (!IsWindowVisible(m_hWnd)) {
        ShowWindow(m_hWnd, SW_SHOW);
        UpdateWindow(m_hWnd);
    }
    m_view.RunQueued();
}

void CUpdateDlg::SetText(Text control, const std::string& text) {
    switch (control) {
        case Text::UpdateButton:
            SetWindowTextW(m_button, Wide(text).c_str());
            return;
        case Text::UpgradedLabel:
            SetWindowTextW(m_upgraded, Wide(text).c_str());
            return;
        case Text::Info:
            SetWindowTextW(m_info, Wide(text).c_str());
            return;
        case Text::ProductNote:
            SetDlgItemTextW(m_hWnd, IDC_PRODUCT_NOTE, Wide(text).c_str());
            return;
    }
}

void CUpdateDlg::ShowInfoLine(const std::string& text) {
    const std::wstring line = Wide(text);
    std::wstring shown(static_cast<size_t>(GetWindowTextLengthW(m_info)) + 1, L'\0');
    shown.resize(static_cast<size_t>(GetWindowTextW(m_info, shown.data(), static_cast<int>(shown.size()))));
    if (line != shown) {
        // Told once per change: a screen reader would speak the same line again.
        SetWindowTextW(m_info, line.c_str());
        Announce(m_info);
    }
}

void CUpdateDlg::EnableUpdateButton(bool enable) {
    const bool hadFocus = GetFocus() == m_button;
    EnableWindow(m_button, enable ? TRUE : FALSE);
    if (enable) {
        // Where Space and Enter press it at once.
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_button), TRUE);
    } else if (hadFocus) {
        // A disabled control keeps no focus; the dialog takes it, so that Escape still reaches it.
        SetFocus(m_hWnd);
    }
}

void CUpdateDlg::SetCaption(const std::string& caption) {
    SetWindowTextW(m_hWnd, Wide(caption).c_str());
}

void CUpdateDlg::SetProgress(int position) {
    SendMessageW(m_progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CUpdateDlg::ShowUpgradedLabel(bool show) {
    ShowWindow(m_upgraded, show ? SW_SHOW : SW_HIDE);
    if (show) {
        Announce(m_upgraded);
    }
}

std::optional<std::string> CUpdateDlg::ChooseFile(const std::string& filter,
                                                  const std::string& initialFolder) {
    const std::wstring wideFilter = FileDialogFilter(filter);
    const std::wstring folder = Wide(initialFolder);
    std::vector<wchar_t> path(kPathBufferChars, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = wideFilter.c_str();
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = kPathBufferChars;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrDefExt = L"*.*";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&ofn)) {
        if (const DWORD error = CommDlgExtendedError(); error != 0) {
            Log(Level::Info, "the file dialog failed (error " + std::to_string(error) + ")");
        }
        return std::nullopt;
    }
    return Utf8(path.data());
}

bool CUpdateDlg::Ask(Question question, const std::string& text, const std::string& caption) {
    switch (question) {
        case Question::Confirm:
            return MessageBoxW(m_hWnd, Wide(text).c_str(), Wide(caption).c_str(), MB_OKCANCEL) != IDCANCEL;
        case Question::Close:
            return MessageBoxW(m_hWnd, Wide(text).c_str(), Wide(caption).c_str(),
                               MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
    }
    return false;
}

void CUpdateDlg::ShowBox(Box box, const std::string& text, const std::string& caption) {
    if (box == Box::Failure && ShowFailureBox(text, caption)) {
        return;
    }
    const UINT style = box == Box::Failure ? MB_OK | MB_ICONWARNING : MB_OK;
    MessageBoxW(m_hWnd, Wide(text).c_str(), Wide(caption).c_str(), style);
}

bool CUpdateDlg::ShowFailureBox(const std::string& text, const std::string& caption) {
    // The task dialog is in version 6 of the common controls only, which the manifest asks for; without it
    // the message box says everything.
    using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    const auto taskDialog = controls ? reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void (*)()>(
                                           GetProcAddress(controls, "TaskDialogIndirect")))
                                     : nullptr;
    const FailureBoxText parts = SplitFailureText(Wide(text), Wide(LoadText(TXT_SUPPORT_LOG, Language())));
    if (!taskDialog || parts.support.empty()) {
        return false;
    }
    const std::wstring title = Wide(caption);
    const std::wstring details = Wide(LoadText(TXT_SUPPORT_DETAILS, Language()));
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = m_hWnd;
    config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = parts.cause.c_str();
    config.pszExpandedInformation = parts.support.c_str();
    config.pszCollapsedControlText = details.c_str();
    config.nDefaultButton = IDOK;
    return SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr));
}

void CUpdateDlg::WatchDeviceEvents(const DeviceMonitor& monitor) {
    SetTimer(m_hWnd, kDeviceEventTimer, static_cast<UINT>(monitor.PollInterval().count()), nullptr);
}

void CUpdateDlg::StartControllerTimer(std::chrono::milliseconds interval) {
    SetTimer(m_hWnd, kControllerTimer, static_cast<UINT>(interval.count()), nullptr);
}

void CUpdateDlg::CloseDialog() {
    EndDialog(m_hWnd, IDCANCEL);
}

void CUpdateDlg::DebugOutput(const std::string& line) {
    OutputDebugStringW(Wide(line).c_str());
}

void CUpdateDlg::Log(Level level, const std::string& line) {
    DebugOutput(line + "\n");
    // Steps go to the debugger output only; notes and failures to the log as well.
    if (level != Level::Debug && m_log) {
        m_log(line);
    }
}

}  // namespace vorlix
