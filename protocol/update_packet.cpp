/*
 * Builds the 64-byte request packets, reads and writes their 17-byte header, names commands for
 * messages, and checks replies. Both builders go through Build. It copies the data first and then
 * derives the header's length field from what was copied: a count in plain form, and a count plus
 * checksum in CRC form.
 */
#include "protocol/update_packet.h"

#include <algorithm>
#include <cstring>

#include "protocol/crc16.h"
#include "protocol/le.h"

namespace vorlix {

const char* CommandName(uint16_t command) {
    switch (command) {
        case CMD_GET_INFO:
            return "GET_INFO";
        case CMD_ENTER_BOOT:
            return "ENTER_BOOT";
        case CMD_GET_TYPE:
            return "GET_TYPE";
        case CMD_BEGIN:
            return "BEGIN";
        case CMD_PREPARE:
            return "PREPARE";
        case CMD_WRITE:
            return "WRITE";
        case CMD_END:
            return "END";
        case CMD_VERIFY:
            return "VERIFY";
        case CMD_FINISH:
            return "FINISH";
        default:
            // Any value without a named command still gets text for messages.
            return "UNKNOWN";
    }
}

PACKET_HEADER PACKET_HEADER::Parse(std::span<const uint8_t, SIZE> bytes) {
    const uint8_t* b = bytes.data();
    return {.kind = b[0],
            .command = GetLe16(b + 1),
            .reserved = GetLe16(b + 3),
            .lengthField = GetLe32(b + 5),
            .total = GetLe32(b + 9),
            .offset = GetLe32(b + 13)};
}

std::array<uint8_t, PACKET_HEADER::SIZE> PACKET_HEADER::Bytes() const {
    std::array<uint8_t, SIZE> b{};
    b[0] = kind;
    PutLe16(&b[1], command);
    PutLe16(&b[3], reserved);
    PutLe32(&b[5], lengthField);
    PutLe32(&b[9], total);
    PutLe32(&b[13], offset);
    return b;
}

namespace {

// The packet with its data copied (at most `cappedLength` bytes of it) and the header that `lengthField`
// makes of the count copied.
template <class LengthField>
UPDATE_PACKET Build(uint8_t kind, uint16_t command, uint32_t total, uint32_t offset, uint32_t cappedLength,
                    std::span<const uint8_t> data, LengthField lengthField) {
    UPDATE_PACKET p;
    // With empty data nothing is copied and dataCopied stays 0, even when the length asks for
    // more.
    if (!data.empty()) {
        p.dataCopied = std::min<uint32_t>(cappedLength, static_cast<uint32_t>(data.size()));
        std::memcpy(&p.bytes[PACKET_HEADER_SIZE], data.data(), p.dataCopied);
    }
    // The header is made after the copy because the CRC form needs the copied bytes; reserved
    // stays 0.
    const PACKET_HEADER header{
        .kind = kind,
        .command = command,
        .lengthField = lengthField(std::span(p.bytes).subspan(PACKET_HEADER_SIZE, p.dataCopied)),
        .total = total,
        .offset = offset};
    const auto head = header.Bytes();
    // This overwrites bytes 0-16 only; the data at 17 onward and the zero end byte 63 are left as
    // they are.
    std::copy(head.begin(), head.end(), p.bytes.begin());
    return p;
}

}  // namespace

UPDATE_PACKET BuildPlainPacket(uint8_t kind, uint16_t command, uint32_t length, uint32_t total,
                               uint32_t offset, std::span<const uint8_t> data) {
    const uint32_t capped = std::min(length, MAX_DATA);
    // The length field is the capped length, not the count copied: length 10 with empty data gives
    // a field of 10 and no data bytes.
    return Build(kind, command, total, offset, capped, data,
                 [capped](std::span<const uint8_t>) { return capped; });
}

UPDATE_PACKET BuildCrcPacket(uint8_t kind, uint16_t command, uint32_t length, uint32_t total, uint32_t offset,
                             std::span<const uint8_t> data) {
    const uint32_t capped = std::min(length, MAX_DATA);
    return Build(kind, command, total, offset, capped, data, [capped](std::span<const uint8_t> copied) {
        // Length 46 with 46 data bytes gives 46 in the low half and their Crc16 in the high half;
        // with no data the high half is 0xFFFF.
        return PACKET_HEADER::CrcForm(static_cast<uint16_t>(capped), Crc16(copied));
    });
}

uint16_t UPDATE_REPLY::replyClass() const {
    return GetLe16(&bytes[2]);
}

uint16_t UPDATE_REPLY::command() const {
    return GetLe16(&bytes[4]);
}

bool Matches(const UPDATE_REPLY& reply, const ReplyExpectation& expected) {
    return reply.lead() == expected.lead && reply.kind() == expected.kind &&
           reply.replyClass() == expected.replyClass && reply.command() == expected.command;
}

uint32_t CopyReplyData(const UPDATE_REPLY& reply, std::span<uint8_t> out) {
    // The reply data area, bytes 18-63, holds exactly 46 bytes, so the cap of 46 keeps the copy
    // inside the reply.
    const uint32_t n = std::min(static_cast<uint32_t>(out.size()), MAX_DATA);
    if (n > 0) {
        std::memcpy(out.data(), reply.replyData(), n);
    }
    return n;
}

}  // namespace vorlix
