/*
 * Tests BootCalls against a simulated receiver that starts in boot mode. The tests cover the
 * records' byte layouts and round trips, every report a whole run sends, and what failed calls
 * return. SimRig supplies the bus, CHid, protocol and calls. Reports pulls the wire log in one
 * direction, and FromHex turns expected reports written as hex into bytes for comparison.
 */
#include "protocol/boot_calls.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <string_view>

#include "protocol/le.h"
#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using test::Bytes;
using test::SimRig;

// A receiver already in boot mode whose BEGIN reply carries start offset 10, which the run test
// checks.
sim::ReceiverConfig BootReceiver() {
    sim::ReceiverConfig c;
    c.startMode = sim::Mode::Boot;
    c.beginStartOffset = 10;
    return c;
}

// The wire's order is kept, so index i is the i-th report sent or received in that direction.
std::vector<std::vector<uint8_t>> Reports(const SimRig& rig, sim::Direction direction) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& w : rig.bus.Wire()) {
        if (w.direction == direction) {
            out.push_back(w.bytes);
        }
    }
    return out;
}

// Each field holds four consecutive byte values, so written little-endian in declaration order the
// record must read 1, 2, …, 20. For example, regionStart 0x04030201 gives 01 02 03 04.
TEST(BootCalls, VerifyRecordLaysItsFieldsOutInOrderLittleEndian) {
    const VERIFY_RECORD record{.regionStart = 0x04030201,
                               .regionLength = 0x08070605,
                               .reserved = 0x0C0B0A09,
                               .sum = 0x100F0E0D,
                               .sumLength = 0x14131211};
    std::vector<uint8_t> expected(20);
    std::iota(expected.begin(), expected.end(), uint8_t{1});
    const auto bytes = record.Bytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
}

// Reads two hex digits at a time; an odd trailing digit is dropped because i + 1 must still be
// inside the string.
std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// A whole run's calls, every report byte for byte as the receiver gets it: the fixed arguments, the framing
// of each call, and what the shared output buffer leaves behind the boot-mode requests (VERIFY's record in
// FINISH's tail).
TEST(BootCalls, PutEveryByteOfARunOnTheWire) {
    // The image bytes run 0x40 to 0x7B, so where each byte lands in a report can be read off its
    // value in the expected hex.
    std::vector<uint8_t> image(60);
    std::iota(image.begin(), image.end(), uint8_t{0x40});
    const uint32_t length = static_cast<uint32_t>(image.size());

    SimRig rig(BootReceiver());
    ASSERT_TRUE(rig.found);
    BootCalls& calls = rig.calls;
    const auto begin = calls.Begin();
    ASSERT_TRUE(begin) << begin.exchange.Describe();
    EXPECT_EQ(begin.reply.startOffset, 10u);
    ASSERT_TRUE(calls.Prepare(length));
    // Two chunks of 46 and 14 bytes at offsets 0 and 46, each with total length 60. In the
    // expected reports these appear little-endian as 2e, 0e, 2e (the offset) and 3c.
    ASSERT_TRUE(calls.WriteChunk({std::span(image).first(46), 0, length}));
    ASSERT_TRUE(calls.WriteChunk({std::span(image).subspan(46), 46, length}));
    ASSERT_TRUE(calls.End());
    const auto verify = calls.Verify({.regionLength = 4096, .sum = 0x11223344, .sumLength = length});
    ASSERT_TRUE(verify) << verify.exchange.Describe();
    EXPECT_EQ(verify.reply.deviceCrc, 0x5C69);
    ASSERT_TRUE(calls.Finish());

    // VERIFY's regionLength 4096 appears as 00 10 00 00, its sum as 44 33 22 11 and its sumLength
    // as 3c 00 00 00.
    const char* expected[] = {
        "0005c10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000",
        "0005040000000000ffff3c000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000",
        "0005030000002e003eca3c00000000000000404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
        "606162636465666768696a6b6c6d00",
        "0005030000000e001be63c0000002e0000006e6f707172737475767778797a7b000000000000000000000000000000000000"
        "000000000000000000000000000000",
        "0005c20000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000",
        "0005c3000000140000001400000000000000000000000010000000000000443322113c000000000000000000000000000000"
        "000000000000000000000000000000",
        "000507000000000000000000000000000000000000000010000000000000443322113c000000000000000000000000000000"
        "000000000000000000000000000000",
    };
    const auto sent = Reports(rig, sim::Direction::Out);
    // The count is checked first, so a missing or extra report fails here rather than in a shifted
    // byte-by-byte comparison.
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i], FromHex(expected[i])) << "report " << i;
    }
}

TEST(BootCalls, RecordsReadBackWhatTheyWrite) {
    const VERIFY_RECORD verify{
        .regionStart = 1, .regionLength = 4096, .reserved = 3, .sum = 0xDEADBEEF, .sumLength = 5000};
    // Parse of Bytes must give back an equal record for every field, not only the ones a run sets.
    EXPECT_EQ(VERIFY_RECORD::Parse(verify.Bytes()), verify);
    EXPECT_EQ(BEGIN_REPLY::Parse(BEGIN_REPLY{.startOffset = 0x01020304}.Bytes()).startOffset, 0x01020304u);
    EXPECT_EQ(VERIFY_REPLY::Parse(VERIFY_REPLY{.deviceCrc = 0xA55A}.Bytes()).deviceCrc, 0xA55A);
    const auto begin = BEGIN_REPLY{.startOffset = 0x01020304}.Bytes();
    // The BEGIN reply is 16 bytes long: the offset little-endian, then zeros.
    EXPECT_EQ(std::vector<uint8_t>(begin.begin(), begin.end()),
              Bytes({4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BootCalls, FailedCallsLeaveTheirAnswersEmpty) {
    sim::ReceiverConfig c = BootReceiver();
    // Both BEGIN and VERIFY are given NoReply faults, so each call gets no answer.
    c.faults = {{sim::FaultKind::NoReply, CMD_BEGIN, 0, 1}, {sim::FaultKind::NoReply, CMD_VERIFY, 0, 1}};
    SimRig rig(c);
    ASSERT_TRUE(rig.found);
    BootCalls calls(rig.protocol);
    const auto begin = calls.Begin();
    EXPECT_FALSE(begin);
    EXPECT_EQ(begin.exchange.failure, ExchangeFailure::NoReply);
    // With no answer, the reply stays at its default, so the start offset is 0.
    EXPECT_EQ(begin.reply.startOffset, 0u);
    const auto verify = calls.Verify({.regionLength = 4096});
    EXPECT_FALSE(verify);
    // The CRC likewise stays 0 when VERIFY is not answered.
    EXPECT_EQ(verify.reply.deviceCrc, 0u);
}

}  // namespace
}  // namespace vorlix
