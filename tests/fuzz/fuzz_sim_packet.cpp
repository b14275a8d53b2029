// The simulated receiver's packet parser: the fuzz input, cut into reports, written to it in both modes.
#include <algorithm>
#include <array>

#include "sim/sim_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    VirtualClock clock;
    sim::SimBus bus(clock);
    bus.SetRecordWire(false);
    bus.AddReceiver({});
    sim::ReceiverConfig boot;
    boot.startMode = sim::Mode::Boot;
    boot.beginStartOffset = size > 0 ? data[0] : 0;
    bus.AddReceiver(boot);
    auto list = bus.Enumerate();
    if (!list) {
        return 0;
    }
    std::vector<std::unique_ptr<HidConnection>> connections;
    for (const auto& itf : *list) {
        if (auto c = bus.Open(itf.path).connection) {
            connections.push_back(std::move(c));
        }
    }
    // Each report: one length byte (1-65), then that many bytes.
    size_t at = 0;
    size_t which = 0;
    while (at < size && !connections.empty()) {
        const size_t len = std::clamp<size_t>(data[at++] % 66, 1, 65);
        const size_t n = std::min(len, size - at);
        if (n == 0) {
            break;
        }
        auto& c = connections[which++ % connections.size()];
        (void)c->Write({data + at, n});
        at += n;
        std::array<uint8_t, 65> in{};
        (void)c->Read(in, std::chrono::milliseconds(1));
    }
    return 0;
}
