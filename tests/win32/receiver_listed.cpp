// For the Windows e2e guest: waits until the product's own enumeration (SetupAPI, under Wine) lists the
// receiver, for at most SECONDS, looking every 100 ms. Winebus holds the receiver's node open a moment before
// the device is listed, so a case that started on that sign alone could find no receiver. Nothing is opened
// for reading or writing: the receiver sees nothing of it.
//
//   receiver_listed SECONDS     exit 0 when it is listed, 1 when it was not within SECONDS, 2 on bad usage
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <thread>

#include "device/chid.h"
#include "device/win32/win32_hid_api.h"
#include "device/win32/win32_hid_bus.h"

int wmain(int argc, wchar_t** argv) {
    const long seconds = argc == 2 ? std::wcstol(argv[1], nullptr, 10) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: receiver_listed SECONDS\n");
        return 2;
    }
    vorlix::Win32HidBus bus(vorlix::MakeSystemWin32HidApi());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        if (const auto list = bus.Enumerate()) {
            for (const auto& itf : *list) {
                if (itf.vendorId == vorlix::HID_VENDOR_ID) {
                    return 0;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    std::fprintf(stderr, "receiver_listed: no receiver listed within %ld s\n", seconds);
    return 1;
}
