// vorlix-update-sim: the dialog over a simulated receiver in real time, for trying the program without
// hardware. The receiver starts in normal mode with firmware 2.10 and comes back with 2.15 after an update;
// the file dialog opens in a temporary folder that holds a matching sample image.
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "app/qt/sample_firmware.h"
#include "app/qt/update_app.h"
#include "app/support_log.h"
#include "device/clock.h"
#include "sim/sim_bus.h"

int main(int argc, char** argv) {
    vorlix::CUpdateApp app(argc, argv);
    vorlix::sim::SimBus bus(vorlix::SystemClock());
    bus.AddReceiver({.deviceType = 0x600A, .version = 210, .versionAfterFinish = 215});

    QTemporaryDir folder;
    const QString sample = folder.filePath(QStringLiteral("vorlix-sample-2.15.dat"));
    if (folder.isValid() && vorlix::WriteSampleFirmware(sample, 215, 64 * 1024)) {
        QDir::setCurrent(folder.path());
        std::fprintf(stderr, "sample firmware: %s\n", qPrintable(sample));
    } else {
        std::fprintf(stderr, "could not write the sample firmware; pick a .dat file of your own\n");
    }
    const vorlix::LoggedBus logged = vorlix::WithSupportLog(bus);
    if (!logged.log) {
        std::fprintf(stderr, "no support log: %s\n", logged.error.c_str());
    }
    return app.InitInstance(
        *logged.bus, {.supportLog = logged.LogPath(),
                      .recordFailure = [&logged](const vorlix::StepFailure& f, const std::string& path) {
                          logged.RecordFailure(f, path);
                      }});
}
