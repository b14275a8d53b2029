/*
 * Tests building the 64-byte update packets and reading replies. The checks cover the 17-byte
 * header of each command, the cap of 46 data bytes, the CRC form of the length field, reply
 * matching and copying reply data out. BuildPlainPacket writes a 32-bit length, total and offset.
 * BuildCrcPacket puts a 16-bit length beside the Crc16 of the copied data in bytes 7-8.
 * PACKET_HEADER parses and rebuilds the same 17 bytes, and byte 63 of every built packet stays
 * zero.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "protocol/crc16.h"
#include "protocol/update_packet.h"
#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using test::Bytes;

// The first n bytes of the packet, for comparing against a header table.
std::vector<uint8_t> Head(const UPDATE_PACKET& p, size_t n) {
    return {p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(Packet, HeaderBytesOfEveryCommand) {
    const uint8_t verify[20] = {0, 0, 0, 0, 0x00, 0x10};
    struct Case {
        const char* name;
        UPDATE_PACKET packet;
        // Byte 0 is the kind, 1-2 the command, 3-4 reserved, 5-8 the length, 9-12 the total and
        // 13-16 the offset.
        std::vector<uint8_t> head;  // bytes 0-16
        // Only VERIFY carries data here, 20 bytes of it.
        uint32_t copied;
    } cases[] = {
        {"GET_INFO", BuildPlainPacket(0x04, CMD_GET_INFO, 8, 8, 0, {}),
         Bytes({0x04, 0x01, 0x01, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}), 0},
        {"ENTER_BOOT", BuildPlainPacket(0x04, CMD_ENTER_BOOT, 0, 0, 0, {}),
         Bytes({0x04, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
        {"GET_TYPE", BuildPlainPacket(0x05, CMD_GET_TYPE, 2, 2, 0, {}),
         Bytes({0x05, 0x08, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}), 0},
        {"BEGIN", BuildPlainPacket(0x05, CMD_BEGIN, 0, 0, 0, {}),
         Bytes({0x05, 0xC1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
        {"PREPARE(0, 100)", BuildCrcPacket(0x05, CMD_PREPARE, 0, 100, 0, {}),
         Bytes({0x05, 0x04, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x64, 0, 0, 0, 0, 0, 0, 0}), 0},
        {"END", BuildPlainPacket(0x05, CMD_END, 0, 0, 0, {}),
         Bytes({0x05, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
        {"VERIFY", BuildPlainPacket(0x05, CMD_VERIFY, 20, 20, 0, verify),
         Bytes({0x05, 0xC3, 0, 0, 0, 20, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0}), 20},
        {"FINISH", BuildPlainPacket(0x05, CMD_FINISH, 0, 0, 0, {}),
         Bytes({0x05, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Head(c.packet, 17), c.head) << c.name;
        EXPECT_EQ(c.packet.dataCopied, c.copied) << c.name;
        EXPECT_EQ(c.packet.bytes[63], 0) << c.name;
    }
}

TEST(Packet, WriteChunkCarriesLengthCrcAndData) {
    std::vector<uint8_t> chunk(46);
    std::iota(chunk.begin(), chunk.end(), uint8_t{1});
    // 46 bytes is the most a packet holds. The total 1000 is written as E8 03 and the offset 92 as
    // 5C 00 00 00.
    const auto p = BuildCrcPacket(0x05, CMD_WRITE, 46, 1000, 92, chunk);
    const uint16_t crc = Crc16(chunk);
    EXPECT_EQ(Head(p, 17),
              Bytes({0x05, 0x03, 0, 0, 0, 46, 0, crc & 0xFF, crc >> 8, 0xE8, 0x03, 0, 0, 92, 0, 0, 0}));
    // Data starts right after the header, and 17 + 46 = 63 leaves the last byte free.
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), p.bytes.begin() + 17));
    EXPECT_EQ(p.bytes[63], 0);
}

TEST(Packet, HeaderRecordReadsBackWhatABuiltPacketHolds) {
    const std::vector<uint8_t> chunk(10, 0x3C);
    const auto p = BuildCrcPacket(0x05, CMD_WRITE, 10, 1000, 92, chunk);
    // Parsing the first 17 bytes gives back every field the builder set, with the length field in
    // its CRC form.
    const auto header = PACKET_HEADER::Parse(std::span(p.bytes).first<PACKET_HEADER::SIZE>());
    EXPECT_EQ(header, (PACKET_HEADER{.kind = 0x05,
                                     .command = CMD_WRITE,
                                     .lengthField = PACKET_HEADER::CrcForm(10, Crc16(chunk)),
                                     .total = 1000,
                                     .offset = 92}));
    const auto again = header.Bytes();
    EXPECT_TRUE(std::equal(again.begin(), again.end(), p.bytes.begin()));
    // Every field in its place: the reserved bytes 3-4 too, which no builder sets.
    const PACKET_HEADER all{.kind = 1,
                            .command = 0x0302,
                            .reserved = 0x0504,
                            .lengthField = 0x09080706,
                            .total = 0x0D0C0B0A,
                            .offset = 0x11100F0E};
    // Distinct bytes 1-17 show that each field lands at its offset, little-endian.
    const auto bytes = all.Bytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(PACKET_HEADER::Parse(bytes), all);
}

TEST(Packet, LengthAboveDataFieldIsCappedAndCrcCoversWhatWasCopied) {
    std::vector<uint8_t> data(60, 0xAB);
    const auto plain = BuildPlainPacket(0x05, CMD_VERIFY, 60, 60, 0, data);
    // 60 bytes are asked for, but only 46 fit in 64 - 17 - 1 bytes, so 46 is both the length field
    // and the count copied.
    EXPECT_EQ(plain.bytes[5], 46);
    EXPECT_EQ(plain.dataCopied, 46u);
    EXPECT_EQ(plain.bytes[63], 0) << "data never runs into the end byte";

    const auto crc = BuildCrcPacket(0x05, CMD_WRITE, 60, 60, 0, data);
    EXPECT_EQ(crc.bytes[5], 46);
    // The CRC covers only the 46 bytes copied, not all 60 given.
    EXPECT_EQ(crc.bytes[7] | (crc.bytes[8] << 8), Crc16(data.data(), 46));

    // The unsigned comparison: a huge length is capped too, not taken as negative.
    EXPECT_EQ(BuildPlainPacket(0x05, CMD_BEGIN, 0xFFFFFFFF, 0, 0, {}).bytes[5], 46);
}

TEST(Reply, MatchingNeedsAllFourFields) {
    // This reply matches BootReplyFor(CMD_BEGIN): lead 0, kind 0x05, class 0 and command 0xC1.
    UPDATE_REPLY ok;
    ok.bytes[0] = 0x00;
    ok.bytes[1] = 0x05;
    ok.bytes[4] = 0xC1;
    EXPECT_TRUE(Matches(ok, BootReplyFor(CMD_BEGIN)));

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } broken[] = {{"lead", 0, 0x02},       {"kind", 1, 0x04},    {"class", 2, 0x04},
                  {"class high", 3, 0x01}, {"command", 4, 0xC2}, {"command high byte", 5, 0x01}};
    // Changing any single byte of the four fields, high bytes included, breaks the match.
    for (const auto& b : broken) {
        UPDATE_REPLY r = ok;
        r.bytes[b.at] = b.value;
        EXPECT_FALSE(Matches(r, BootReplyFor(CMD_BEGIN))) << b.what;
    }

    UPDATE_REPLY normal;
    // A normal reply leads with 0x02 and carries kind 0x04, class 0x0004 and command 0x0101.
    normal.bytes[0] = 0x02;
    normal.bytes[1] = 0x04;
    normal.bytes[2] = 0x04;
    normal.bytes[4] = 0x01;
    normal.bytes[5] = 0x01;
    EXPECT_TRUE(Matches(normal, NormalReplyFor(CMD_GET_INFO)));
    normal.bytes[0] = 0x03;
    EXPECT_FALSE(Matches(normal, NormalReplyFor(CMD_GET_INFO))) << "a lead other than 0x02";
}

TEST(Reply, DataCopiedOutIsCappedAt46) {
    UPDATE_REPLY r;
    // Each byte holds its index. out[0] being 18 shows that reply data starts at byte 18, and 18 +
    // 45 = 63 is the last byte copied.
    std::iota(r.bytes.begin(), r.bytes.end(), uint8_t{0});
    std::array<uint8_t, 64> out;
    out.fill(0xEE);
    EXPECT_EQ(CopyReplyData(r, out), 46u);
    EXPECT_EQ(out[0], 18);
    EXPECT_EQ(out[45], 63);
    EXPECT_EQ(out[46], 0xEE) << "nothing beyond 46 bytes is touched";
}

}  // namespace
}  // namespace vorlix
