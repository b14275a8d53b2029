#pragma once

#include <span>
#include <vector>

#include "sim/sim_receiver.h"

namespace vorlix::sim {

// What happens to the receiver's place on the bus after it took a report.
enum class BusChange {
    Stay,             // it stays where it is
    Leave,            // it leaves at once and does not come back (a pulled plug)
    LeaveThenBoot,    // it leaves at once and comes back as the boot loader
    LeaveThenNormal,  // after its last reply has been collected it leaves, and comes back in normal mode
};

// One input report to hand to the host, report ID first (0 for the unnumbered boot-mode reports), and how
// much later than the bus's own reply time it becomes ready.
struct ModelReply {
    Clock::Duration extraDelay{};
    std::vector<uint8_t> report;
};

struct ModelResponse {
    std::vector<ModelReply> replies;  // in the order they are to be queued
    BusChange bus = BusChange::Stay;
};

// The receiver's device side with no transport: it takes an output report as the host wrote it (report ID
// first: 0x81 in normal mode, 0 in boot mode), updates the receiver's state (flash, version, counters,
// faults) and says what to send back and what becomes of its presence. The bus that carries it decides the
// timing.
//
// `prepareTime` is the erase time added to the PREPARE answer.
[[nodiscard]] ModelResponse HandleReceiverReport(ReceiverState& r, std::span<const uint8_t> report,
                                                 Clock::Duration prepareTime);

}  // namespace vorlix::sim
