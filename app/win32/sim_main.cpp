// vorlix-update-sim.exe: the dialog over a simulated receiver in real time, for trying the program without
// hardware. The receiver starts in normal mode with firmware 2.10 and comes back with 2.15 after an update;
// the file dialog opens in a fresh temporary folder that holds a matching sample image. When the dialog has
// closed, one line on standard output says what the receiver holds. The options are in sim/sim_options.h.
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/dialog/support_log.h"
#include "app/win32/update_app.h"
#include "device/clock.h"
#include "device/receiver_lock.h"
#include "firmware/firmware_header.h"
#include "firmware/version_text.h"
#include "protocol/update_packet.h"
#include "sim/sample_firmware.h"
#include "sim/sim_bus.h"
#include "sim/sim_options.h"
#include "text/utf16.h"

namespace {

constexpr uint16_t kSampleVersion = 215;

// The arguments after the program's name, in UTF-8.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        args.push_back(vorlix::Utf8FromWide(argv[i]));
    }
    LocalFree(argv);
    return args;
}

std::string Utf8(const std::filesystem::path& path) {
    return vorlix::Utf8FromWide(path.native());
}

// A folder of its own under the user's temporary folder; empty when none can be made.
std::filesystem::path MakeSampleFolder() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return {};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path folder =
            base / (L"vorlix-update-sim-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(attempt));
        if (std::filesystem::create_directory(folder, ec)) {
            return folder;
        }
    }
    return {};
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

void Print(FILE* stream, const std::string& line) {
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vorlix::CUpdateApp app;
    vorlix::sim::SimBus bus(vorlix::SystemClock());
    const auto parsed = vorlix::sim::ParseSimProgramOptions(Arguments());
    if (!parsed) {
        Print(stderr, parsed.error() + "\nusage: vorlix-update-sim.exe " + vorlix::sim::SIM_PROGRAM_USAGE);
        return 2;
    }
    const vorlix::sim::SimProgramOptions& options = *parsed;
    vorlix::sim::ReceiverConfig config{
        .deviceType = vorlix::SUPPORTED_FW_TYPE,
        .version = 210,
        .startMode = options.bootMode ? vorlix::sim::Mode::Boot : vorlix::sim::Mode::Normal,
        .versionAfterFinish = 215,
        .faults = options.faults};
    vorlix::sim::ApplyAccessOptions(options, config);
    const size_t receiver = bus.AddReceiver(std::move(config));

    const std::vector<uint8_t> sample =
        vorlix::sim::MakeSampleImage({.version = kSampleVersion, .bodyLength = options.sampleBodyLength});
    const std::filesystem::path folder = MakeSampleFolder();
    const std::filesystem::path samplePath = folder / L"vorlix-sample-2.15.dat";
    if (!folder.empty() && WriteFile(samplePath, sample)) {
        SetCurrentDirectoryW(folder.c_str());
        Print(stderr, "sample firmware: " + Utf8(samplePath));
    } else {
        Print(stderr, "could not write the sample firmware; pick a .dat file of your own");
    }

    const vorlix::LoggedBus logged = vorlix::WithSupportLog(bus);
    if (!logged.log) {
        Print(stderr, "no support log: " + logged.error);
    }
    vorlix::ControllerOptions controllerOptions{
        .supportLog = logged.LogPath(),
        .recordFailure = [&logged](const vorlix::StepFailure& f,
                                   const std::string& path) { logged.RecordFailure(f, path); },
        .locks = vorlix::MakeSystemReceiverLocks({"vorlix-update", "sim"})};
    if (options.bootWait) {
        controllerOptions.bootModeWait = *options.bootWait;
    }
    const int status = app.InitInstance(
        *logged.bus, [](const std::string& line) { Print(stderr, line); }, std::move(controllerOptions));

    const vorlix::sim::ReceiverState state = bus.Receiver(receiver);
    const std::vector<uint8_t> body(sample.begin() + vorlix::FIRMWARE_HEADER_SIZE, sample.end());
    const bool holdsSample = state.WrittenImage() == body;
    Print(stdout, std::string("receiver: ") + (state.mode == vorlix::sim::Mode::Normal ? "normal" : "boot") +
                      " mode, version " + vorlix::VersionRecord(state.version).Text() + ", flash " +
                      (holdsSample ? "holds the sample" : "does not hold the sample"));

    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::remove_all(folder, ec);
    }
    return status;
}
