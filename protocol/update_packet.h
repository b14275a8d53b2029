#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vorlix {

inline constexpr uint8_t PKT_KIND_NORMAL = 0x04;
inline constexpr uint8_t PKT_KIND_BOOT = 0x05;

inline constexpr uint16_t CMD_GET_INFO = 0x0101;
inline constexpr uint16_t CMD_ENTER_BOOT = 0x000C;
inline constexpr uint16_t CMD_GET_TYPE = 0x0008;
inline constexpr uint16_t CMD_BEGIN = 0x00C1;
inline constexpr uint16_t CMD_PREPARE = 0x0004;
inline constexpr uint16_t CMD_WRITE = 0x0003;
inline constexpr uint16_t CMD_END = 0x00C2;
inline constexpr uint16_t CMD_VERIFY = 0x00C3;
inline constexpr uint16_t CMD_FINISH = 0x0007;

inline constexpr uint32_t PACKET_SIZE = 64;
inline constexpr uint32_t PACKET_HEADER_SIZE = 17;  // bytes before the data field
inline constexpr uint32_t MAX_DATA = 46;            // data field, and the most reply data ever copied out
inline constexpr uint16_t SUPPORTED_FW_TYPE = 0x600A;

const char* CommandName(uint16_t command);

// The header of a request packet, the 17 bytes before its data (little-endian):
//   0 kind | 1-2 command | 3-4 reserved (0) | 5-8 length field | 9-12 total | 13-16 offset
// Plain form: the length field is the data length (u32). CRC form: its bytes 5-6 are the data length (u16)
// and bytes 7-8 the Crc16 of the data bytes actually copied (CrcForm).
struct PACKET_HEADER {
    static constexpr uint32_t SIZE = 17;
    uint8_t kind = 0;
    uint16_t command = 0;
    uint16_t reserved = 0;
    uint32_t lengthField = 0;
    uint32_t total = 0;
    uint32_t offset = 0;

    // The CRC form's length field.
    static constexpr uint32_t CrcForm(uint16_t length, uint16_t crc) {
        return length | (static_cast<uint32_t>(crc) << 16);
    }
    static PACKET_HEADER Parse(std::span<const uint8_t, SIZE> bytes);
    std::array<uint8_t, SIZE> Bytes() const;
    bool operator==(const PACKET_HEADER&) const = default;
};
static_assert(sizeof(PACKET_HEADER{}.Bytes()) == PACKET_HEADER::SIZE);
static_assert(PACKET_HEADER::SIZE == PACKET_HEADER_SIZE);

// The 64-byte request packet: the header, the data field (bytes 17-62) and an end byte (63) that stays 0.
struct UPDATE_PACKET {
    std::array<uint8_t, PACKET_SIZE> bytes{};
    uint32_t dataCopied = 0;  // n: the data bytes copied into bytes 17 onward

    const uint8_t* data() const { return bytes.data(); }
};
static_assert(sizeof(UPDATE_PACKET::bytes) == 64);

// Builds a plain-form packet. `length` is capped at 46; `data` may be empty, in which case no data is copied
// whatever the length says.
UPDATE_PACKET BuildPlainPacket(uint8_t kind, uint16_t command, uint32_t length, uint32_t total,
                               uint32_t offset, std::span<const uint8_t> data);
// Builds a CRC-form packet; the CRC covers the data actually copied (0xFFFF for none).
UPDATE_PACKET BuildCrcPacket(uint8_t kind, uint16_t command, uint32_t length, uint32_t total, uint32_t offset,
                             std::span<const uint8_t> data);

inline constexpr uint8_t REPLY_LEAD_NORMAL = 0x02;  // the normal-mode input report ID
inline constexpr uint8_t REPLY_LEAD_BOOT = 0x00;
inline constexpr uint16_t REPLY_CLASS_NORMAL = 0x0004;
inline constexpr uint16_t REPLY_CLASS_BOOT = 0x0000;
inline constexpr uint32_t REPLY_DATA_OFFSET = 18;

// The 64-byte reply record: 0 lead | 1 kind | 2-3 class | 4-5 command echo | 6-17 not examined | 18-63 data.
struct UPDATE_REPLY {
    std::array<uint8_t, PACKET_SIZE> bytes{};

    uint8_t lead() const { return bytes[0]; }
    uint8_t kind() const { return bytes[1]; }
    uint16_t replyClass() const;
    uint16_t command() const;
    const uint8_t* replyData() const { return bytes.data() + REPLY_DATA_OFFSET; }
};

struct ReplyExpectation {
    uint8_t lead;
    uint8_t kind;
    uint16_t replyClass;
    uint16_t command;
};

inline ReplyExpectation NormalReplyFor(uint16_t command) {
    return {REPLY_LEAD_NORMAL, PKT_KIND_NORMAL, REPLY_CLASS_NORMAL, command};
}
inline ReplyExpectation BootReplyFor(uint16_t command) {
    return {REPLY_LEAD_BOOT, PKT_KIND_BOOT, REPLY_CLASS_BOOT, command};
}

bool Matches(const UPDATE_REPLY& reply, const ReplyExpectation& expected);
// Copies min(out.size(), 46) bytes of reply data to out; returns the number copied.
uint32_t CopyReplyData(const UPDATE_REPLY& reply, std::span<uint8_t> out);

}  // namespace vorlix
