// vorlix-update.exe: the dialog over the receiver on this machine.
#include <windows.h>

#include "app/dialog/support_log.h"
#include "app/win32/update_app.h"
#include "device/receiver_lock.h"
#include "device/win32/win32_hid_api.h"
#include "device/win32/win32_hid_bus.h"

// Builds the receiver's bus over the system HID API and wraps it in the support log before the
// dialog sees it, so the dialog works through logged.bus and the support log records failures
// through recordFailure.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vorlix::CUpdateApp app;
    vorlix::Win32HidBus bus(vorlix::MakeSystemWin32HidApi());
    // recordFailure captures logged by reference; that holds because InitInstance returns before
    // logged and bus leave scope.
    const vorlix::LoggedBus logged = vorlix::WithSupportLog(bus);
    return app.InitInstance(
        *logged.bus, nullptr,
        {.supportLog = logged.LogPath(),
         .recordFailure = [&logged](const vorlix::StepFailure& f,
                                    const std::string& path) { logged.RecordFailure(f, path); },
         .locks = vorlix::MakeSystemReceiverLocks({"vorlix-update", ""})});
}
