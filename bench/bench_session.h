/*
 * Writes a throwaway image file and wires a simulated bus, CHid, protocol and procedure into one
 * Session, whose Run goes from finding the receiver through loading and accepting the image to a
 * complete write.
 */
#pragma once

// One whole update of a generated image against the simulated receiver, for the benchmarks.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "protocol/le.h"
#include "sim/sim_bus.h"
#include "update/update_procedure.h"

namespace vorlix {

using namespace std::chrono_literals;

// A report that nobody reads.
class QuietReport final : public UpdateReport {};

inline std::string MakeImage(uint32_t bodyLength) {
    // The process ID and body length in the name keep concurrent runs and sizes from sharing a
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("vorlix-bench-" + std::to_string(getpid()) +
                                                                "-" + std::to_string(bodyLength) + ".dat");
    // A 28-byte header before the body: a 65536-byte body gives a 65564-byte file.
    std::vector<uint8_t> f(28 + size_t{bodyLength});
    PutLe16(&f[0], 216);
    PutLe32(&f[8], bodyLength);
    PutLe32(&f[12], SUPPORTED_FW_TYPE);
    for (size_t i = 28; i < f.size(); ++i) {
        f[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path.string();
}

struct Session {
    Session(Clock& clock, sim::SimTiming timing, uint32_t bodyLength)
        : bus(clock, timing),
          hid(bus),
          protocol(hid),
          procedure(hid, protocol, report),
          path(MakeImage(bodyLength)) {
        bus.SetRecordWire(false);
        sim::ReceiverConfig config;
        config.startMode = sim::Mode::Boot;
        bus.AddReceiver(config);
    }
    ~Session() { std::filesystem::remove(path); }

    bool Run() {
        if (!hid.CheckDevice()) {
            return false;
        }
        auto image = LoadFirmwareImage(path);
        if (!image) {
            return false;
        }
        auto accepted = AcceptImage(std::move(*image), SUPPORTED_FW_TYPE);
        // A default StopToken is never stopped, so the write runs to its end.
        return accepted && procedure.WriteFirmware(*accepted, StopToken{}).succeeded();
    }

    // Members are built in this order, so bus precedes hid and report precedes the procedure that
    // takes it.
    sim::SimBus bus;
    CHid hid;
    UpdateProtocol protocol;
    QuietReport report;
    UpdateProcedure procedure;
    std::string path;
};

}  // namespace vorlix
