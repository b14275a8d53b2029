// vorlix-update-sim.exe: the dialog over a simulated receiver in real time, for trying the program without
// hardware. The receiver starts in normal mode with firmware 2.10 and comes back with 2.15 after an update;
// the file dialog opens in a fresh temporary folder that holds a matching sample image. When the dialog has
// closed, one line on standard output says what the receiver holds.
//
//   vorlix-update-sim.exe [--sample-kib N] [--boot-mode] [--fault KIND:COMMAND:N]... [--boot-wait-ms MS]
//       --sample-kib N     the sample's body is N KiB (64 unless told; 1 to 16384)
//       --boot-mode        the receiver is already in boot mode when the dialog starts
//       --fault K:C:N      the receiver misbehaves once, the N-th time (from 0; for write: chunk N) command C
//                          comes: K is no-reply, disconnect or crc-mismatch; C is enter-boot, begin, prepare,
//                          write, end or verify
//       --boot-wait-ms MS  how long the dialog waits for boot mode after the boot request (10000 unless told)
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/support_log.h"
#include "app/win32/update_app.h"
#include "device/clock.h"
#include "firmware/firmware_header.h"
#include "firmware/version_text.h"
#include "protocol/update_packet.h"
#include "sim/sample_firmware.h"
#include "sim/sim_bus.h"
#include "text/utf16.h"

namespace {

constexpr uint16_t kSampleVersion = 215;
constexpr uint32_t kDefaultSampleKib = 64;
constexpr uint32_t kMaxSampleKib = 16 * 1024;

struct Options {
    uint32_t sampleBodyLength = kDefaultSampleKib * 1024;
    bool bootMode = false;
    std::vector<vorlix::sim::Fault> faults;
    std::optional<uint32_t> bootWaitMs;
};

// "no-reply:write:40" as a fault; nullopt for anything else.
std::optional<vorlix::sim::Fault> ParseFault(const std::wstring& text) {
    using vorlix::sim::FaultKind;
    const auto first = text.find(L':');
    const auto second = first == std::wstring::npos ? first : text.find(L':', first + 1);
    if (second == std::wstring::npos) {
        return std::nullopt;
    }
    const std::wstring kind = text.substr(0, first);
    const std::wstring command = text.substr(first + 1, second - first - 1);
    vorlix::sim::Fault fault;
    if (kind == L"no-reply") {
        fault.kind = FaultKind::NoReply;
    } else if (kind == L"disconnect") {
        fault.kind = FaultKind::Disconnect;
    } else if (kind == L"crc-mismatch") {
        fault.kind = FaultKind::CrcMismatch;
    } else {
        return std::nullopt;
    }
    const std::pair<const wchar_t*, uint16_t> commands[] = {
        {L"enter-boot", vorlix::CMD_ENTER_BOOT},
        {L"begin", vorlix::CMD_BEGIN},
        {L"prepare", vorlix::CMD_PREPARE},
        {L"write", vorlix::CMD_WRITE},
        {L"end", vorlix::CMD_END},
        {L"verify", vorlix::CMD_VERIFY},
    };
    bool known = false;
    for (const auto& [name, code] : commands) {
        if (command == name) {
            fault.command = code;
            known = true;
        }
    }
    if (!known) {
        return std::nullopt;
    }
    fault.occurrence = static_cast<int>(std::wcstoul(text.c_str() + second + 1, nullptr, 10));
    return fault;
}

// What the command line asks for; the defaults for anything it does not ask for (or nothing sensible).
Options ParseCommandLine() {
    Options options;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--boot-mode") {
            options.bootMode = true;
        } else if (arg == L"--fault" && i + 1 < argc) {
            if (auto fault = ParseFault(argv[++i])) {
                options.faults.push_back(*fault);
            }
        } else if (arg == L"--boot-wait-ms" && i + 1 < argc) {
            options.bootWaitMs = static_cast<uint32_t>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--sample-kib" && i + 1 < argc) {
            const unsigned long asked = std::wcstoul(argv[++i], nullptr, 10);
            if (asked >= 1 && asked <= kMaxSampleKib) {
                options.sampleBodyLength = static_cast<uint32_t>(asked) * 1024;
            }
        }
    }
    LocalFree(argv);
    return options;
}

std::string Utf8(const std::filesystem::path& path) {
    return vorlix::Utf8FromUtf16(reinterpret_cast<const char16_t*>(path.c_str()));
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
    const Options options = ParseCommandLine();
    const size_t receiver =
        bus.AddReceiver({.deviceType = 0x600A,
                         .version = 210,
                         .startMode = options.bootMode ? vorlix::sim::Mode::Boot : vorlix::sim::Mode::Normal,
                         .versionAfterFinish = 215,
                         .faults = options.faults});

    const std::vector<uint8_t> sample =
        vorlix::sim::SampleFirmwareImage(kSampleVersion, options.sampleBodyLength);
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
        .recordFailure = [&logged](const vorlix::StepFailure& f, const std::string& path) {
            logged.RecordFailure(f, path);
        }};
    if (options.bootWaitMs) {
        controllerOptions.bootModeWait = std::chrono::milliseconds(*options.bootWaitMs);
    }
    const int status = app.InitInstance(
        *logged.bus, [](const std::string& line) { Print(stderr, line); }, std::move(controllerOptions));

    const vorlix::sim::ReceiverState state = bus.Receiver(receiver);
    const std::vector<uint8_t> body(sample.begin() + vorlix::FIRMWARE_HEADER_SIZE, sample.end());
    const bool holdsSample = state.WrittenImage() == body;
    Print(stdout, std::string("receiver: ") + (state.mode == vorlix::sim::Mode::Normal ? "normal" : "boot") +
                      " mode, version " + vorlix::FormatVersionRecord(state.version) + ", flash " +
                      (holdsSample ? "holds the sample" : "does not hold the sample"));

    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::remove_all(folder, ec);
    }
    return status;
}
