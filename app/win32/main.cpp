// vorlix-update.exe: the dialog over the receiver on this machine.
#include <windows.h>

#include "app/win32/update_app.h"
#include "device/win32/win32_hid_api.h"
#include "device/win32/win32_hid_bus.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vorlix::CUpdateApp app;
    vorlix::Win32HidBus bus(vorlix::MakeSystemWin32HidApi());
    return app.InitInstance(bus);
}
