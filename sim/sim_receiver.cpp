/*
 * Names each fault kind for messages and answers two questions about a receiver's kept state:
 * which stored bytes the last update covered, and how many accepted packets carried a given
 * command code.
 */
#include "sim/sim_receiver.h"

#include <algorithm>

namespace vorlix::sim {

const char* FaultName(FaultKind kind) {
    switch (kind) {
        case FaultKind::NoReply:
            return "no reply";
        case FaultKind::WrongEcho:
            return "wrong echo";
        case FaultKind::WrongLead:
            return "wrong lead";
        case FaultKind::WrongKind:
            return "wrong kind";
        case FaultKind::WrongClass:
            return "wrong class";
        case FaultKind::StaleReply:
            return "stale reply";
        case FaultKind::Disconnect:
            return "disconnect";
        case FaultKind::CrcMismatch:
            return "CRC mismatch";
        case FaultKind::Slow:
            return "slow answer";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::vector<uint8_t> ReceiverState::WrittenImage() const {
    // Both ends are clamped to the flash size: startOffset 100, preparedLength 50 and 120 flash
    // bytes give bytes 100 to 120; a start past the end gives an empty image.
    const size_t from = std::min<size_t>(startOffset, flash.size());
    // Widening to size_t before adding keeps startOffset + preparedLength from wrapping in 32
    // bits.
    const size_t to = std::min<size_t>(size_t{startOffset} + preparedLength, flash.size());
    return {flash.begin() + static_cast<std::ptrdiff_t>(from),
            flash.begin() + static_cast<std::ptrdiff_t>(to)};
}

size_t ReceiverState::CountReceived(uint16_t command) const {
    return static_cast<size_t>(
        std::count_if(received.begin(), received.end(), [&](const auto& c) { return c.command == command; }));
}

}  // namespace vorlix::sim
