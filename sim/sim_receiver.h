#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/clock.h"
#include "protocol/update_packet.h"

namespace vorlix::sim {

using namespace std::chrono_literals;

enum class Mode { Normal, Boot };

// A misbehaviour of the receiver, aimed at one command (and, for WRITE, at one chunk).
enum class FaultKind {
    NoReply,      // the command is taken but never answered
    WrongEcho,    // the reply echoes another command code
    WrongLead,    // the reply's lead byte is wrong
    WrongKind,    // the reply's kind byte is wrong
    WrongClass,   // the reply's class field is wrong
    StaleReply,   // an old reply is queued before the right one
    Disconnect,   // the receiver leaves the bus the moment the command arrives
    CrcMismatch,  // VERIFY answers with a CRC that does not match the image
    Slow,         // the answer comes after `delay`
};

const char* FaultName(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::NoReply;
    uint16_t command = 0;
    int occurrence =
        0;  // which time the command is hit, counted from 0 (for WRITE: the chunk index); -1: every time
    int count = 1;                // how many occurrences from there on; -1: all later ones
    Clock::Duration delay = 0us;  // for Slow
};

struct ReceiverConfig {
    uint16_t deviceType = SUPPORTED_FW_TYPE;
    uint32_t version = 210;  // low 16 bits: version × 100, bits 16-30: beta number
    Mode startMode = Mode::Normal;
    uint32_t beginStartOffset = 0;  // start offset named in the BEGIN reply
    std::optional<uint32_t>
        versionAfterFinish;         // version reported after a finished update; unchanged if unset
    bool permissionDenied = false;  // every open fails with "permission denied"
    Clock::Duration permissionDeniedAfterArrival =
        0us;  // opens fail so long after each arrival (udev still busy)
    // Opens fail while this says so: a rig ends the refusal when it has seen the notice, not after a time.
    std::function<bool()> permissionDeniedWhile;
    std::vector<Fault> faults;
    // Where it is plugged in; the bus names it `1-<n>` by the order of plugging when this is empty.
    std::string port;
    // Its USB serial number, as enumeration gives it; empty for a receiver that has none.
    std::string serial;
    // A second HID interface with the same IDs on the same port (a composite device), listed after the update
    // interface; it takes reports and answers nothing.
    bool silentSecondInterface = false;
    // Its own frame timing: where its 1 ms frames start, against the bus clock's whole milliseconds.
    Clock::Duration framePhase = 0us;
};

// What the receiver was told, for tests: one entry per packet it accepted.
struct ReceivedCommand {
    Mode mode;
    uint16_t command;
    uint32_t offset;
    uint32_t total;
    uint32_t length;  // bytes 5-6 of a CRC-form packet, bytes 5-8 of a plain one
};

// The receiver's state that outlives its appearances on the bus.
struct ReceiverState {
    ReceiverConfig config;
    Mode mode = Mode::Normal;
    bool present = true;
    uint64_t instance = 0;  // changes at every arrival: a connection to an earlier instance is gone
    std::string path;
    Clock::TimePoint arrivedAt{};

    uint32_t version = 0;
    uint32_t startOffset = 0;
    uint32_t preparedLength = 0;
    bool prepared = false;
    std::vector<uint8_t> flash;  // the body as the receiver holds it, from body offset 0
    uint32_t crcErrors = 0;
    bool finished = false;
    std::vector<ReceivedCommand> received;
    bool logCommands = true;                   // keep `received`; long runs that nobody inspects turn it off
    std::map<uint16_t, uint32_t> occurrences;  // commands seen so far, by code
    std::vector<uint8_t> lastReply;            // the last reply queued, for stale replies

    // The bytes written for the last update: the write region as the receiver stores it.
    std::vector<uint8_t> WrittenImage() const;
    size_t CountReceived(uint16_t command) const;
};

}  // namespace vorlix::sim
