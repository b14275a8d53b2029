// vorlix-update: the dialog over the receiver on this machine.
#include <cstdio>
#include <cstring>

#include "app/qt/update_app.h"
#include "app/support_log.h"
#include "device/hidapi/hidapi_bus.h"
#include "device/receiver_lock.h"
#include "version.h"

namespace {

// --help and --version answer before any window (or display) is needed; they are what its manual page is
// made from. Qt's own options (-platform, ...) pass through to QApplication as before.
constexpr const char* kHelp =
    "Updates the firmware of the Vorlix 2.4 GHz controller receiver in a dialog.\n"
    "Usage: vorlix-update [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  --help                      Print this help message and exit\n"
    "  --version                   Display program version information and exit\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorlix-update %s\n", VORLIX_VERSION);
        return 0;
    }
    vorlix::CUpdateApp app(argc, argv);
    vorlix::HidapiBus bus(vorlix::MakeSystemHidrawApi());
    const vorlix::LoggedBus logged = vorlix::WithSupportLog(bus);
    if (!logged.log) {
        std::fprintf(stderr, "vorlix-update: no support log: %s\n", logged.error.c_str());
    }
    return app.InitInstance(
        *logged.bus, {.supportLog = logged.LogPath(),
                      .recordFailure = [&logged](const vorlix::StepFailure& f,
                                                 const std::string& path) { logged.RecordFailure(f, path); },
                      .locks = vorlix::MakeSystemReceiverLocks({"vorlix-update", ""})});
}
