// Host cost of a whole update against the simulated receiver, and the time to flash against the USB frame
// model. Run the release build: build/release/bench/flash_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stop_token>

#include "firmware/update_procedure.h"
#include "protocol/le.h"
#include "sim/sim_bus.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// A view that answers nothing and shows nothing.
class QuietView final : public UpdateView {
  public:
    void EnableUpdateButton(bool) override {}
    void SetCaption(const std::string&) override {}
    void SetProgress(int) override {}
    void ShowUpgradedLabel(bool) override {}
    std::optional<std::string> ChooseFirmwareFile(const std::string&, const std::string&) override {
        return {};
    }
    bool AskConfirmation(const std::string&, const std::string&) override { return true; }
    void ShowMessage(const std::string&, const std::string&) override {}
    void DebugOutput(const std::string&) override {}
};

std::string MakeImage(uint32_t bodyLength) {
    const auto path = std::filesystem::temp_directory_path() / ("vorlix-bench-" + std::to_string(getpid()) +
                                                                "-" + std::to_string(bodyLength) + ".dat");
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
          procedure(hid, protocol, view),
          path(MakeImage(bodyLength)) {
        header.version = 216;
        header.bodyLength = bodyLength;
        header.type = SUPPORTED_FW_TYPE;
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
        return procedure.WriteFirmware(path, header, std::stop_token{}).succeeded();
    }

    sim::SimBus bus;
    CHid hid;
    UpdateProtocol protocol;
    QuietView view;
    UpdateProcedure procedure;
    std::string path;
    FIRMWARE_HEADER header;
};

// The receiver answers at once (virtual clock, no frames): what is left is the host's own work per chunk,
// the simulated receiver's included.
void BM_HostCostPerChunk(benchmark::State& state) {
    const auto bodyLength = static_cast<uint32_t>(state.range(0));
    const uint32_t chunks = (bodyLength + CHUNK_SIZE - 1) / CHUNK_SIZE;
    for (auto _ : state) {
        state.PauseTiming();
        VirtualClock clock;
        sim::SimTiming instant{.frame = 0us, .prepareTime = 0us};
        Session s(clock, instant, bodyLength);
        state.ResumeTiming();
        if (!s.Run()) {
            state.SkipWithError("update failed");
            return;
        }
    }
    state.counters["chunks"] = chunks;
    state.counters["per_chunk"] =
        benchmark::Counter(static_cast<double>(chunks),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostCostPerChunk)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Real time against the USB frame model: each chunk costs at least one round trip (OUT in one 1 ms frame, the
// IN report collected in the next). Reports measured wall time over that lower bound.
void BM_FlashAgainstFrameModel(benchmark::State& state) {
    const auto bodyLength = static_cast<uint32_t>(state.range(0));
    const uint32_t chunks = (bodyLength + CHUNK_SIZE - 1) / CHUNK_SIZE;
    sim::SimTiming usb{.frame = 1ms, .prepareTime = 0us};
    const double roundTripS = 2 * std::chrono::duration<double>(usb.frame).count();
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Session s(SystemClock(), usb, bodyLength);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!s.Run()) {
            state.SkipWithError("update failed");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double bound = chunks * roundTripS;
    state.counters["chunks"] = chunks;
    state.counters["bound_s"] = bound;
    state.counters["ratio"] = wall / static_cast<double>(state.iterations()) / bound;
}
BENCHMARK(BM_FlashAgainstFrameModel)->Arg(64 << 10)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace vorlix

BENCHMARK_MAIN();
