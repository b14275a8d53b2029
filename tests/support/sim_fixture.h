#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "device/chid.h"
#include "protocol/boot_calls.h"
#include "protocol/update_protocol.h"
#include "sim/sim_bus.h"

namespace vorlix::test {

// A simulated receiver on a virtual clock, with CHid and the protocol over it.
class SimFixture : public ::testing::Test {
  protected:
    explicit SimFixture(sim::SimTiming timing = {}) : bus(clock, timing) {}

    size_t Plug(sim::ReceiverConfig config = {}) { return bus.AddReceiver(std::move(config)); }

    void FindAndOpen() {
        ASSERT_TRUE(hid.CheckDevice());
        ASSERT_TRUE(hid.OpenDevice());
    }

    std::vector<sim::WireRecord> Sent() const {
        std::vector<sim::WireRecord> out;
        for (auto& w : bus.Wire()) {
            if (w.direction == sim::Direction::Out) {
                out.push_back(w);
            }
        }
        return out;
    }

    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Elapsed());
    }

    VirtualClock clock;
    sim::SimBus bus;
    std::vector<std::string> debug;
    CHid hid{bus, [this](const std::string& line) { debug.push_back(line); }};
    UpdateProtocol protocol{hid};
    BootCalls calls{protocol};
};

// One simulated receiver on its own virtual clock, found (and, if asked, opened) through CHid: the setup of a
// table row that needs a fresh receiver.
struct SimRig {
    explicit SimRig(sim::ReceiverConfig config, bool open = true) {
        bus.AddReceiver(std::move(config));
        found = hid.CheckDevice() && (!open || hid.OpenDevice());
    }
    std::vector<uint16_t> Commands() const {
        std::vector<uint16_t> out;
        for (const auto& c : bus.Receiver(0).received) {
            out.push_back(c.command);
        }
        return out;
    }

    VirtualClock clock;
    sim::SimBus bus{clock};
    CHid hid{bus};
    UpdateProtocol protocol{hid};
    BootCalls calls{protocol};
    bool found = false;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) {
        v.push_back(static_cast<uint8_t>(b));
    }
    return v;
}

}  // namespace vorlix::test
