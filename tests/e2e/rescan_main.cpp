// Runs in the e2e guest beside vorlix-fw: lists the HID devices through the product's own enumeration, one
// listing a millisecond, while the receiver comes and goes, until the file named by its argument exists. Then
// it prints how many listings it made and how many found the receiver, and exits 0. A read of a node that is
// going away that ends the process shows as a crash of this program too.
//
//   vorlix-e2e-rescan STOPFILE
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "device/chid.h"
#include "device/hidapi/hidapi_bus.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlix-e2e-rescan STOPFILE\n");
        return 2;
    }
    vorlix::HidapiBus bus(vorlix::MakeSystemHidrawApi());
    unsigned long listings = 0, withReceiver = 0, failed = 0;
    while (::access(argv[1], F_OK) != 0) {
        const auto list = bus.Enumerate();
        ++listings;
        if (!list) {
            ++failed;
        } else {
            for (const auto& itf : *list) {
                if (itf.vendorId == vorlix::HID_VENDOR_ID) {
                    ++withReceiver;
                    break;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("e2e-rescan: %lu listings, %lu with the receiver, %lu failed\n", listings, withReceiver,
                failed);
    return 0;
}
