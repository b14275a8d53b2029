// Host cost of a whole update against the simulated receiver, and the time to flash against the USB frame
// model. Run the release build: build/release/bench/flash_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench/bench_session.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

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
