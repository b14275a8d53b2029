#include "app/win32/update_app.h"

#include <commctrl.h>

namespace vorlix {

CUpdateApp::CUpdateApp() {
    INITCOMMONCONTROLSEX controls{.dwSize = sizeof(INITCOMMONCONTROLSEX), .dwICC = ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
}

int CUpdateApp::InitInstance(HidBus& bus, LogSink log, ControllerOptions options) {
    CUpdateDlg dialog(bus, nullptr, std::move(log), std::move(options));
    dialog.DoModal();
    return 0;
}

}  // namespace vorlix
