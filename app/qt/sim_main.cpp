// vorlix-update-sim: the dialog over a simulated receiver in real time, for trying the program without
// hardware. The receiver starts in normal mode with firmware 2.10 and comes back with 2.15 after an update;
// the file dialog opens in a temporary folder that holds a matching sample image.
//
//   vorlix-update-sim [--sample-kib N] [--fault KIND:COMMAND:N]... [--access-denied-ms MS]
//       --sample-kib N  the sample's body is N KiB (64 unless told; 1 to 16384)
//       --fault K:C:N   the receiver misbehaves once, the N-th time (from 0; for write: chunk N) command C
//                       comes: K is no-reply, disconnect or crc-mismatch; C is enter-boot, begin, prepare,
//                       write, end or verify
//       --access-denied-ms MS  the receiver cannot be opened for MS after the start, as while udev has not
//                       yet granted access
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "app/qt/sample_firmware.h"
#include "app/qt/update_app.h"
#include "app/support_log.h"
#include "device/clock.h"
#include "protocol/update_packet.h"
#include "sim/sim_bus.h"

namespace {

constexpr int kDefaultSampleKib = 64;
constexpr int kMaxSampleKib = 16 * 1024;

// "no-reply:write:40" as a fault; nullopt for anything else.
std::optional<vorlix::sim::Fault> ParseFault(const QString& text) {
    using vorlix::sim::FaultKind;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const std::pair<const char*, FaultKind> kinds[] = {
        {"no-reply", FaultKind::NoReply},
        {"disconnect", FaultKind::Disconnect},
        {"crc-mismatch", FaultKind::CrcMismatch},
    };
    const std::pair<const char*, uint16_t> commands[] = {
        {"enter-boot", vorlix::CMD_ENTER_BOOT},
        {"begin", vorlix::CMD_BEGIN},
        {"prepare", vorlix::CMD_PREPARE},
        {"write", vorlix::CMD_WRITE},
        {"end", vorlix::CMD_END},
        {"verify", vorlix::CMD_VERIFY},
    };
    vorlix::sim::Fault fault;
    bool kindKnown = false;
    bool commandKnown = false;
    for (const auto& [name, kind] : kinds) {
        if (parts[0] == QLatin1String(name)) {
            fault.kind = kind;
            kindKnown = true;
        }
    }
    for (const auto& [name, code] : commands) {
        if (parts[1] == QLatin1String(name)) {
            fault.command = code;
            commandKnown = true;
        }
    }
    bool number = false;
    fault.occurrence = parts[2].toInt(&number);
    if (!kindKnown || !commandKnown || !number || fault.occurrence < 0) {
        return std::nullopt;
    }
    return fault;
}

}  // namespace

int main(int argc, char** argv) {
    vorlix::CUpdateApp app(argc, argv);
    vorlix::sim::ReceiverConfig receiver{.deviceType = 0x600A, .version = 210, .versionAfterFinish = 215};
    int sampleKib = kDefaultSampleKib;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--fault") && i + 1 < argc) {
            const QString value = QString::fromLocal8Bit(argv[++i]);
            const auto fault = ParseFault(value);
            if (!fault) {
                std::fprintf(stderr, "not a fault: %s\n", qPrintable(value));
                return 2;
            }
            receiver.faults.push_back(*fault);
        } else if (arg == QLatin1String("--access-denied-ms") && i + 1 < argc) {
            bool number = false;
            const int ms = QString::fromLocal8Bit(argv[++i]).toInt(&number);
            if (!number || ms < 0) {
                std::fprintf(stderr, "--access-denied-ms takes a number of milliseconds\n");
                return 2;
            }
            receiver.permissionDeniedAfterArrival = std::chrono::milliseconds(ms);
        } else if (arg == QLatin1String("--sample-kib") && i + 1 < argc) {
            bool number = false;
            sampleKib = QString::fromLocal8Bit(argv[++i]).toInt(&number);
            if (!number || sampleKib < 1 || sampleKib > kMaxSampleKib) {
                std::fprintf(stderr, "--sample-kib takes 1 to %d\n", kMaxSampleKib);
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: vorlix-update-sim [--sample-kib N] [--fault KIND:COMMAND:N]... "
                         "[--access-denied-ms MS]\n");
            return 2;
        }
    }
    vorlix::sim::SimBus bus(vorlix::SystemClock());
    bus.AddReceiver(std::move(receiver));

    QTemporaryDir folder;
    const QString sample = folder.filePath(QStringLiteral("vorlix-sample-2.15.dat"));
    if (folder.isValid() &&
        vorlix::WriteSampleFirmware(sample, 215, static_cast<uint32_t>(sampleKib) * 1024)) {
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
