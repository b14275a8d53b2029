// vorlix-update: the dialog over the receiver on this machine.
#include <cstdio>

#include "app/qt/update_app.h"
#include "app/support_log.h"
#include "device/hidapi/hidapi_bus.h"

int main(int argc, char** argv) {
    vorlix::CUpdateApp app(argc, argv);
    vorlix::HidapiBus bus(vorlix::MakeSystemHidrawApi());
    const vorlix::LoggedBus logged = vorlix::WithSupportLog(bus);
    if (!logged.log) {
        std::fprintf(stderr, "vorlix-update: no support log: %s\n", logged.error.c_str());
    }
    return app.InitInstance(
        *logged.bus, {.supportLog = logged.LogPath(),
                      .recordFailure = [&logged](const vorlix::StepFailure& f, const std::string& path) {
                          logged.RecordFailure(f, path);
                      }});
}
