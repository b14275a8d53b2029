#include "protocol/boot_calls.h"

#include <gtest/gtest.h>

#include <numeric>

#include "protocol/le.h"
#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using test::Bytes;
using test::SimRig;

sim::ReceiverConfig BootReceiver() {
    sim::ReceiverConfig c;
    c.startMode = sim::Mode::Boot;
    c.beginStartOffset = 10;
    return c;
}

std::vector<std::vector<uint8_t>> Reports(const SimRig& rig, sim::Direction direction) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& w : rig.bus.Wire()) {
        if (w.direction == direction) {
            out.push_back(w.bytes);
        }
    }
    return out;
}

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

// Each typed call against the exchange it stands for, on two fresh receivers: the same reports go out and the
// same answers come back, the shared buffer's leftovers included.
TEST(BootCalls, SendWhatTheUntypedExchangesSendAndReadTheirAnswers) {
    std::vector<uint8_t> image(60);
    std::iota(image.begin(), image.end(), uint8_t{0x40});
    const uint32_t length = static_cast<uint32_t>(image.size());

    SimRig typed(BootReceiver());
    ASSERT_TRUE(typed.found);
    BootCalls calls(typed.protocol);
    const auto begin = calls.Begin();
    ASSERT_TRUE(begin) << begin.exchange.Describe();
    EXPECT_EQ(begin.reply.startOffset, 10u);
    ASSERT_TRUE(calls.Prepare(length));
    ASSERT_TRUE(calls.WriteChunk({std::span(image).first(46), 0, length}));
    ASSERT_TRUE(calls.WriteChunk({std::span(image).subspan(46), 46, length}));
    ASSERT_TRUE(calls.End());
    const auto verify = calls.Verify({.regionLength = 4096, .sum = 0x11223344, .sumLength = length});
    ASSERT_TRUE(verify) << verify.exchange.Describe();
    (void)calls.Finish();

    SimRig plain(BootReceiver());
    ASSERT_TRUE(plain.found);
    UpdateProtocol& p = plain.protocol;
    std::array<uint8_t, 16> beginData{};
    ASSERT_TRUE(p.ExchangeBoot(static_cast<uint8_t>(CMD_BEGIN), nullptr, 0, 0, 0, beginData.data(), 16, 0));
    ASSERT_TRUE(p.Prepare(0, length));
    ASSERT_TRUE(p.WriteChunk(image.data(), 0, 46, length));
    ASSERT_TRUE(p.WriteChunk(image.data() + 46, 46, length - 46, length));
    ASSERT_TRUE(p.ExchangeBoot(static_cast<uint8_t>(CMD_END), nullptr, 0, 0, 0, nullptr, 0, 0));
    std::array<uint8_t, 20> record{};
    PutLe32(&record[4], 4096);
    PutLe32(&record[12], 0x11223344);
    PutLe32(&record[16], length);
    std::array<uint8_t, 2> crc{};
    ASSERT_TRUE(p.ExchangeBoot(static_cast<uint8_t>(CMD_VERIFY), record.data(), 20, 0, 20, crc.data(), 2, 0));
    (void)p.Finish();

    EXPECT_EQ(Reports(typed, sim::Direction::Out), Reports(plain, sim::Direction::Out));
    EXPECT_EQ(Reports(typed, sim::Direction::In), Reports(plain, sim::Direction::In));
    EXPECT_EQ(begin.reply.startOffset, GetLe32(beginData.data()));
    EXPECT_EQ(verify.reply.deviceCrc, GetLe16(crc.data()));
}

TEST(BootCalls, FailedCallsLeaveTheirAnswersEmpty) {
    sim::ReceiverConfig c = BootReceiver();
    c.faults = {{sim::FaultKind::NoReply, CMD_BEGIN, 0, 1}, {sim::FaultKind::NoReply, CMD_VERIFY, 0, 1}};
    SimRig rig(c);
    ASSERT_TRUE(rig.found);
    BootCalls calls(rig.protocol);
    const auto begin = calls.Begin();
    EXPECT_FALSE(begin);
    EXPECT_EQ(begin.exchange.failure, ExchangeFailure::NoReply);
    EXPECT_EQ(begin.reply.startOffset, 0u);
    const auto verify = calls.Verify({.regionLength = 4096});
    EXPECT_FALSE(verify);
    EXPECT_EQ(verify.reply.deviceCrc, 0u);
}

}  // namespace
}  // namespace vorlix
