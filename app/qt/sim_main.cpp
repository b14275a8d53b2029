// vorlix-update-sim: the dialog over a simulated receiver in real time, for trying the program without
// hardware. The receiver starts in normal mode with firmware 2.10 and comes back with 2.15 after an update;
// the file dialog opens in a temporary folder that holds a matching sample image. The options are
// vorlix-update-sim.exe's (sim/sim_options.h).
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog/support_log.h"
#include "app/qt/sample_firmware.h"
#include "app/qt/update_app.h"
#include "device/clock.h"
#include "device/receiver_lock.h"
#include "protocol/update_packet.h"
#include "sim/sim_bus.h"
#include "sim/sim_options.h"

int main(int argc, char** argv) {
    vorlix::CUpdateApp app(argc, argv);
    const auto options = vorlix::sim::ParseSimProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "%s\nusage: vorlix-update-sim %s", options.error().c_str(),
                     vorlix::sim::SIM_PROGRAM_USAGE);
        return 2;
    }
    vorlix::sim::ReceiverConfig receiver{
        .deviceType = vorlix::SUPPORTED_FW_TYPE,
        .version = 210,
        .startMode = options->bootMode ? vorlix::sim::Mode::Boot : vorlix::sim::Mode::Normal,
        .versionAfterFinish = 215,
        .faults = options->faults};
    vorlix::sim::ApplyAccessOptions(*options, receiver);
    vorlix::sim::SimBus bus(vorlix::SystemClock());
    bus.AddReceiver(std::move(receiver));

    QTemporaryDir folder;
    const QString sample = folder.filePath(QStringLiteral("vorlix-sample-2.15.dat"));
    if (folder.isValid() && vorlix::WriteSampleFirmware(sample, 215, options->sampleBodyLength)) {
        QDir::setCurrent(folder.path());
        std::fprintf(stderr, "sample firmware: %s\n", qPrintable(sample));
    } else {
        std::fprintf(stderr, "could not write the sample firmware; pick a .dat file of your own\n");
    }
    const vorlix::LoggedBus logged = vorlix::WithSupportLog(bus);
    if (!logged.log) {
        std::fprintf(stderr, "no support log: %s\n", logged.error.c_str());
    }
    vorlix::ControllerOptions controllerOptions{
        .supportLog = logged.LogPath(),
        .recordFailure = [&logged](const vorlix::StepFailure& f,
                                   const std::string& path) { logged.RecordFailure(f, path); },
        .locks = vorlix::MakeSystemReceiverLocks({"vorlix-update", "sim"})};
    if (options->bootWait) {
        controllerOptions.bootModeWait = *options->bootWait;
    }
    return app.InitInstance(*logged.bus, std::move(controllerOptions));
}
