/*
 * Runs the update dialog modally inside CatchEscaping, so that anything it reports as escaping
 * becomes a debugger line, a log line and exit code 1.
 */
#include "app/win32/update_app.h"

#include <commctrl.h>

#include "app/escape_guard.h"
#include "text/utf16.h"

namespace vorlix {

CUpdateApp::CUpdateApp() {
    INITCOMMONCONTROLSEX controls{.dwSize = sizeof(INITCOMMONCONTROLSEX), .dwICC = ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
}

int CUpdateApp::InitInstance(HidBus& bus, LogSink log, ControllerOptions options) {
    int code = 0;
    // The dialog is built inside the lambda, so its destruction also falls under the guard.
    const auto escaped = CatchEscaping([&] {
        CUpdateDlg dialog(bus, nullptr, log, std::move(options));
        dialog.DoModal();
    });
    if (escaped) {
        OutputDebugStringW(WideFromUtf8(*escaped + "\n").c_str());
        // log defaults to nullptr, so it is called only when the caller gave one.
        if (log) {
            log(*escaped);
        }
        code = 1;
    }
    return code;
}

}  // namespace vorlix
