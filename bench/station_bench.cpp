// The flashing station (vorlix-fw flash --watch) in real time against the simulated receivers: how soon a
// receiver that is plugged in gets its first packet, and what twenty receivers plugged one after another cost
// against twenty times one.
// Usage: station_bench [BODY_BYTES] [RECEIVERS]   (default 65536 bytes, 20 receivers)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/cli/cli.h"
#include "bench/bench_session.h"
#include "tests/support/borrowed_bus.h"
#include "update/receiver_identity.h"

namespace vorlix {
namespace {

using Seconds = std::chrono::duration<double>;

int Watch(sim::SimBus& bus, const std::string& image, int count) {
    std::ostringstream out, err;
    std::istringstream in;
    cli::Environment env{.out = out, .err = err, .in = in, .makeBus = [&](const cli::BusRequest&) {
                             return std::make_unique<test::BorrowedBus>(bus);
                         }};
    const int code =
        cli::RunCli({"--json", "flash", image, "--watch", "--yes", "--count", std::to_string(count)}, env);
    if (code != 0) {
        std::cerr << err.str();
    }
    return code;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// From a receiver's arrival, with the station already waiting, to the first report sent to it.
double ArrivalToFirstPacket(const std::string& image, Clock::Duration delay) {
    sim::SimBus bus(SystemClock());
    Clock::TimePoint plugged{};
    std::thread plug([&] {
        std::this_thread::sleep_for(delay);  // the station is waiting by then
        plugged = SystemClock().Now();
        bus.AddReceiver({.versionAfterFinish = 216});
    });
    Watch(bus, image, 1);
    plug.join();
    for (const auto& w : bus.Wire()) {
        if (w.direction == sim::Direction::Out) {
            return Seconds(w.time - plugged).count();
        }
    }
    return -1;
}

// One receiver from its arrival at the start to the station's end.
double One(const std::string& image) {
    sim::SimBus bus(SystemClock());
    bus.SetRecordWire(false);
    bus.AddReceiver({.versionAfterFinish = 216});
    const auto start = SystemClock().Now();
    Watch(bus, image, 1);
    return Seconds(SystemClock().Now() - start).count();
}

// `n` receivers, each plugged in once the one before it has been identified back in normal mode and pulled.
double OneAfterAnother(const std::string& image, int n) {
    sim::SimBus bus(SystemClock());
    bus.AddReceiver({.versionAfterFinish = 216});
    std::atomic<bool> stop{false};
    std::thread operatorAtTheDesk([&] {
        for (int k = 0; k + 1 < n && !stop; ++k) {
            // Identified at the start and again when back with its new version: its run is over.
            while (!stop && bus.Receiver(k).CountReceived(CMD_GET_INFO) < 2) {
                // Not more often: each look copies the receiver's state under the bus's lock.
                std::this_thread::sleep_for(10ms);
            }
            bus.Unplug(k);
            bus.AddReceiver({.versionAfterFinish = 216});
        }
    });
    const auto start = SystemClock().Now();
    Watch(bus, image, n);
    const double total = Seconds(SystemClock().Now() - start).count();
    stop = true;
    operatorAtTheDesk.join();
    return total;
}

}  // namespace
}  // namespace vorlix

int main(int argc, char** argv) {
    using namespace vorlix;
    const uint32_t bytes = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 65536;
    const int n = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string image = MakeImage(bytes);
    const std::string small = MakeImage(4096);  // the first packet does not wait for the image

    std::vector<double> first;
    for (int i = 0; i < 10; ++i) {
        // At every phase of the rescan: 300 ms and a 7 ms step more each time.
        first.push_back(ArrivalToFirstPacket(small, 300ms + i * 7ms));
    }
    std::printf("arrival to first packet (rescan every %lld ms): median %.1f ms, max %.1f ms over %zu\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(RESCAN_INTERVAL).count()),
                Median(first) * 1e3, *std::max_element(first.begin(), first.end()) * 1e3, first.size());

    std::vector<double> ones;
    for (int i = 0; i < 3; ++i) {
        ones.push_back(One(image));
    }
    const double one = Median(ones);
    const double all = OneAfterAnother(image, n);
    std::printf("one receiver: %.2f s (median of 3); %d one after another: %.2f s = %.3f x %d x one\n", one,
                n, all, all / (n * one), n);
    std::filesystem::remove(image);
    std::filesystem::remove(small);
    return 0;
}
