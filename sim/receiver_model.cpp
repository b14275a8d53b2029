#include "sim/receiver_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "device/chid.h"
#include "protocol/crc16.h"
#include "protocol/le.h"
#include "protocol/update_packet.h"

namespace vorlix::sim {

namespace {

constexpr uint32_t kFlashCapacity = 64u << 20;    // the simulated receiver's flash
constexpr uint32_t kMaxVerifyRegion = 64u << 10;  // longest VERIFY region it answers
constexpr uint8_t kNormalOutputId = 0x81;
constexpr uint8_t kNormalInputId = 0x02;

const Fault* FaultFor(ReceiverState& r, uint16_t command) {
    const uint32_t occurrence = r.occurrences[command]++;
    for (const Fault& f : r.config.faults) {
        if (f.command != command) {
            continue;
        }
        if (f.occurrence < 0) {
            return &f;
        }
        const auto first = static_cast<uint32_t>(f.occurrence);
        if (occurrence >= first && (f.count < 0 || occurrence < first + static_cast<uint32_t>(f.count))) {
            return &f;
        }
    }
    return nullptr;
}

std::vector<uint8_t> BuildReply(const ReceiverState& r, uint16_t command, std::span<const uint8_t> data,
                                const Fault* fault) {
    const bool normal = r.mode == Mode::Normal;
    // Report ID first. Normal mode's replies are numbered report 0x02, and that ID is the reply record's lead
    // byte; boot mode's are unnumbered, so the record follows an ID byte of 0.
    std::vector<uint8_t> report(INPUT_REPORT_SIZE, 0);
    uint8_t* rec = normal ? report.data() : report.data() + 1;
    rec[0] = normal ? kNormalInputId : REPLY_LEAD_BOOT;
    rec[1] = normal ? PKT_KIND_NORMAL : PKT_KIND_BOOT;
    PutLe16(&rec[2], normal ? REPLY_CLASS_NORMAL : REPLY_CLASS_BOOT);
    PutLe16(&rec[4], command);
    if (!data.empty()) {
        std::memcpy(&rec[REPLY_DATA_OFFSET], data.data(), std::min<size_t>(data.size(), MAX_DATA));
    }
    if (fault) {
        switch (fault->kind) {
            case FaultKind::WrongEcho:
                PutLe16(&rec[4], static_cast<uint16_t>(command + 1));
                break;
            case FaultKind::WrongLead:
                rec[0] ^= 0x01;  // in normal mode this is the report ID itself
                break;
            case FaultKind::WrongKind:
                rec[1] ^= 0x01;
                break;
            case FaultKind::WrongClass:
                rec[2] ^= 0x01;
                break;
            default:
                break;
        }
    }
    return report;
}

// The packet in a report the host wrote: in normal mode the numbered output report 0x81 with its ID; in boot
// mode the unnumbered report, whose leading 0 the system drops. False for reports of the other framing or
// kind, which are not the receiver's own.
bool ReadHostPacket(bool normal, std::span<const uint8_t> report, std::array<uint8_t, PACKET_SIZE>& packet) {
    if (report.size() < 2 || report[0] != (normal ? kNormalOutputId : 0x00)) {
        return false;
    }
    std::memcpy(packet.data(), report.data() + 1, std::min<size_t>(report.size() - 1, PACKET_SIZE));
    return packet[0] == (normal ? PKT_KIND_NORMAL : PKT_KIND_BOOT);
}

// The CRC VERIFY answers for its record (region start, region length, host's word sum and its length), or
// nothing for a request this receiver cannot serve.
std::optional<uint16_t> VerifyCrc(const ReceiverState& r, const uint8_t* data, const Fault* fault) {
    const uint32_t regionStart = GetLe32(&data[0]);
    const uint32_t regionLength = GetLe32(&data[4]);
    const uint32_t hostSum = GetLe32(&data[12]);
    const uint32_t sumLength = GetLe32(&data[16]);
    if (regionLength > kMaxVerifyRegion) {
        return std::nullopt;
    }
    // Its own word sum over what it holds of the image; a length beyond that cannot match.
    const size_t held = r.flash.size() > r.startOffset ? r.flash.size() - r.startOffset : 0;
    bool sumMatches = sumLength <= held;
    if (sumMatches) {
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 <= sumLength; i += 4) {
            sum += GetLe32(&r.flash[r.startOffset + i]);
        }
        sumMatches = sum == hostSum;
    }
    // The CRC covers regionLength bytes from the region start; flash behind the image reads as 0.
    std::vector<uint8_t> region(regionLength, 0);
    for (size_t i = 0; i < region.size(); ++i) {
        const size_t at = size_t{r.startOffset} + regionStart + i;
        region[i] = at < r.flash.size() ? r.flash[at] : 0;
    }
    uint16_t deviceCrc = Crc16(region);
    // A word sum that disagrees with the host's shows as a CRC the host cannot match.
    if (!sumMatches || (fault && fault->kind == FaultKind::CrcMismatch)) {
        deviceCrc ^= 0xFFFF;
    }
    return deviceCrc;
}

}  // namespace

// Longer than the rest: one switch over the commands of both modes, each case a few lines, kept together so
// that the receiver's whole answer to the host reads in one place beside the faults that bend it.
ModelResponse HandleReceiverReport(ReceiverState& r, std::span<const uint8_t> report,
                                   Clock::Duration prepareTime) {
    ModelResponse response;
    std::array<uint8_t, PACKET_SIZE> packet{};
    const bool normal = r.mode == Mode::Normal;
    if (!ReadHostPacket(normal, report, packet)) {
        return response;
    }
    const uint16_t command = GetLe16(&packet[1]);
    const uint32_t plainLength = GetLe32(&packet[5]);
    const uint16_t crcLength = GetLe16(&packet[5]);
    const uint16_t crc = GetLe16(&packet[7]);
    const uint32_t total = GetLe32(&packet[9]);
    const uint32_t offset = GetLe32(&packet[13]);
    const uint8_t* data = &packet[PACKET_HEADER_SIZE];
    // PREPARE's and WRITE's CRC covers their data; a length beyond the data field covers the field alone,
    // never the bytes past the packet.
    const size_t crcSpan = std::min<size_t>(crcLength, MAX_DATA);
    const bool crcForm = command == CMD_PREPARE || command == CMD_WRITE;
    if (r.logCommands) {
        r.received.push_back({r.mode, command, offset, total, crcForm ? crcLength : plainLength});
    }

    const Fault* fault = FaultFor(r, command);
    if (fault && fault->kind == FaultKind::Disconnect) {
        response.bus = BusChange::Leave;
        return response;
    }
    if (fault && fault->kind == FaultKind::NoReply) {
        return response;
    }
    Clock::Duration delay = fault && fault->kind == FaultKind::Slow ? fault->delay : Clock::Duration::zero();
    auto queue = [&](Clock::Duration extraDelay, std::vector<uint8_t> bytes) {
        r.lastReply = bytes;
        response.replies.push_back({extraDelay, std::move(bytes)});
    };
    if (fault && fault->kind == FaultKind::StaleReply) {
        queue(delay, r.lastReply.empty() ? BuildReply(r, 0xFFFF, {}, nullptr) : r.lastReply);
    }
    auto reply = [&](std::span<const uint8_t> replyData) {
        queue(delay, BuildReply(r, command, replyData, fault));
    };

    std::array<uint8_t, MAX_DATA> out{};
    if (normal) {
        switch (command) {
            case CMD_GET_INFO:
                PutLe16(&out[0], r.config.deviceType);
                PutLe32(&out[4], r.version);
                reply(std::span(out).first(8));
                break;
            case CMD_ENTER_BOOT:
                // Leaves at once and comes back as the boot loader.
                response.bus = BusChange::LeaveThenBoot;
                break;
            default:
                break;  // not a normal-mode command: no answer
        }
        return response;
    }
    switch (command) {
        case CMD_GET_TYPE:
            PutLe16(&out[0], r.config.deviceType);
            reply(std::span(out).first(2));
            break;
        case CMD_BEGIN:
            r.startOffset = r.config.beginStartOffset;
            r.prepared = false;
            r.finished = false;
            PutLe32(&out[0], r.startOffset);
            PutLe32(&out[4], kFlashCapacity);
            reply(std::span(out).first(16));
            break;
        case CMD_PREPARE:
            if (crc != Crc16(data, static_cast<int32_t>(crcSpan)) ||
                size_t{r.startOffset} + total > kFlashCapacity) {
                ++r.crcErrors;
                break;
            }
            r.preparedLength = total;
            r.prepared = true;
            // Erased flash reads as 0 here.
            r.flash.assign(size_t{r.startOffset} + total, 0x00);
            delay += prepareTime;
            reply({});
            break;
        case CMD_WRITE: {
            const size_t at = size_t{r.startOffset} + offset;
            if (!r.prepared || crc != Crc16(data, static_cast<int32_t>(crcSpan)) ||
                at + crcSpan > r.flash.size()) {
                ++r.crcErrors;
                break;  // not acknowledged
            }
            std::memcpy(r.flash.data() + at, data, crcSpan);
            reply({});
            break;
        }
        case CMD_END:
            reply({});
            break;
        case CMD_VERIFY:
            if (const auto deviceCrc = VerifyCrc(r, data, fault)) {
                PutLe16(&out[0], *deviceCrc);
                reply(std::span(out).first(2));
            }
            break;
        case CMD_FINISH:
            reply({});
            r.finished = true;
            if (r.config.versionAfterFinish) {
                r.version = *r.config.versionAfterFinish;
            }
            response.bus = BusChange::LeaveThenNormal;
            break;
        default:
            break;
    }
    return response;
}

}  // namespace vorlix::sim
