/*
 * Tests the exchange layer against a simulated receiver on a simulated bus driven by a fake clock.
 * SimFixture's Plug and FindAndOpen connect a receiver built from a ReceiverConfig. QueryInfo,
 * QueryType and the boot-mode calls then put reports on the wire, and Sent() returns those reports
 * byte for byte. Faults injected per command, such as no reply, stale or wrong replies, slowness
 * or a disconnect, drive the counts of sends, reads, mismatches and time-outs. The tests also
 * check the simulated time each exchange costs and the failure kind it reports. Several tests
 * check that boot-mode packets reuse one shared report buffer, so bytes from an earlier write show
 * up in later reports.
 */
#include <gtest/gtest.h>

#include "protocol/crc16.h"
#include "protocol/le.h"
#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultKind;
using sim::Mode;
using test::Bytes;

class ExchangeTest : public test::SimFixture {
  protected:
    // Boot and Normal each plug a fresh receiver with the given faults and open it; one of them
    // must run before protocol or calls is used.
    void Boot(std::vector<Fault> faults = {}) {
        sim::ReceiverConfig c;
        c.startMode = Mode::Boot;
        c.faults = std::move(faults);
        Plug(c);
        FindAndOpen();
    }
    void Normal(std::vector<Fault> faults = {}) {
        sim::ReceiverConfig c;
        c.version = 0x80030000 | 215;  // bit 31 set, beta 3
        c.faults = std::move(faults);
        Plug(c);
        FindAndOpen();
    }
};

TEST_F(ExchangeTest, GetInfoPutsItsExactReportOnTheWireAndReadsTypeAndVersion) {
    Normal();
    ReceiverInfo info;
    // On failure, info is left untouched, as the wrong-field test shows.
    auto r = QueryInfo(protocol, info);
    ASSERT_TRUE(r) << r.Describe();
    EXPECT_EQ(info.type, 0x600A);
    EXPECT_EQ(info.version.VersionX100(), 215);

    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    auto expected = Bytes({0x81, 0x04, 0x01, 0x01, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0});
    // This normal-mode report is 64 bytes long; the boot-mode reports further down are 65 bytes
    // and start with 0x00.
    expected.resize(64, 0);  // 0x81, packet bytes 0-62: byte 63 never leaves
    EXPECT_EQ(sent[0].bytes, expected);
}

TEST_F(ExchangeTest, ReceiverInfoIsTheTypeAndTheVersionWithoutBit31) {
    Normal();
    ReceiverInfo info;
    ASSERT_TRUE(QueryInfo(protocol, info));
    EXPECT_EQ(info.type, 0x600A);
    // 0x80030000 | 215 is 0x800300D7. Raw drops bit 31, giving 0x000300D7; Beta reads 3 from the
    // upper half and VersionX100 reads 215 from the lower half.
    EXPECT_EQ(info.version.Raw(), 0x00030000u | 215) << "bit 31 cleared, the beta number kept";
    EXPECT_EQ(info.version.VersionX100(), 215);
    EXPECT_EQ(info.version.Beta(), 3);
}

TEST(InfoData, ReadsBackWhatItWrites) {
    // Fields are written low byte first: 0x600A becomes 0A 60, 0xBEEF becomes EF BE, and
    // 0x800300D7 becomes D7 00 03 80. Parse keeps bit 31 in versionField, and only Version()
    // clears it.
    const INFO_DATA info{.type = 0x600A, .unread = 0xBEEF, .versionField = 0x80030000u | 215};
    const auto bytes = info.Bytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              Bytes({0x0A, 0x60, 0xEF, 0xBE, 215, 0, 3, 0x80}));
    const INFO_DATA back = INFO_DATA::Parse(bytes);
    EXPECT_EQ(back.type, info.type);
    EXPECT_EQ(back.unread, info.unread);
    EXPECT_EQ(back.versionField, info.versionField);
    EXPECT_EQ(back.Version().Raw(), 0x00030000u | 215);
    EXPECT_EQ(TYPE_DATA::Parse(TYPE_DATA{.type = 0x6009}.Bytes()).type, 0x6009);
}

TEST_F(ExchangeTest, GetTypeSendsWhatEarlierWritesLeftBehindItsPacket) {
    Boot();
    // A VERIFY-sized write fills the shared buffer first.
    std::array<uint8_t, VERIFY_RECORD::SIZE> data;
    data.fill(0x77);
    (void)calls.Verify(VERIFY_RECORD::Parse(data));
    // Clearing the wire leaves the GetType report as the only entry Sent() returns.
    bus.ClearWire();

    uint16_t type = 0;
    ASSERT_TRUE(QueryType(protocol, type));
    EXPECT_EQ(type, 0x600A);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), 65u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin(), sent[0].bytes.begin() + 18),
              Bytes({0x00, 0x05, 0x08, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    // Bytes 18-37 of the report are the VERIFY data that the earlier write left in the buffer.
    for (size_t i = 18; i < 38; ++i) {
        EXPECT_EQ(sent[0].bytes[i], 0x77) << i;
    }
}

TEST_F(ExchangeTest, BootPacketsHandTheirHeaderAndDataToTheSharedBuffer) {
    Boot();
    std::array<uint8_t, VERIFY_RECORD::SIZE> data;
    data.fill(0x5A);
    (void)calls.End();
    (void)calls.Verify(VERIFY_RECORD::Parse(data));
    (void)calls.End();
    // 17 + 20 = 37 packet bytes for VERIFY, 17 for END: the last END leaves VERIFY's data at bytes 18-37.
    auto buf = hid.ReportBuffer();
    // Byte 18 and byte 37 are the first and last of VERIFY's twenty data bytes, and byte 38 is
    // still zero because no write reached it.
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_EQ(buf[1], 0x05);
    EXPECT_EQ(buf[2], 0xC2);
    EXPECT_EQ(buf[18], 0x5A);
    EXPECT_EQ(buf[37], 0x5A);
    EXPECT_EQ(buf[38], 0x00);
}

TEST_F(ExchangeTest, PrepareAndWriteChunkFraming) {
    Boot();
    ASSERT_TRUE(calls.Begin());
    ASSERT_TRUE(calls.Prepare(100));
    std::vector<uint8_t> chunk(46);
    for (size_t i = 0; i < chunk.size(); ++i) {
        // The values run from 200 down to 155, so a shifted or reversed copy would show.
        chunk[i] = static_cast<uint8_t>(200 - i);
    }
    ASSERT_TRUE(calls.WriteChunk({chunk, 46, 100}));

    auto sent = Sent();
    // Three reports go out: BEGIN, PREPARE and the chunk.
    ASSERT_EQ(sent.size(), 3u);
    const auto& prepare = sent[1].bytes;
    ASSERT_EQ(prepare.size(), 65u);
    EXPECT_EQ(std::vector<uint8_t>(prepare.begin() + 1, prepare.begin() + 18),
              Bytes({0x05, 0x04, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x64, 0, 0, 0, 0, 0, 0, 0}));
    const auto& write = sent[2].bytes;
    ASSERT_EQ(write.size(), 65u) << "report ID 0 and the whole packet";
    // The CRC of the chunk goes into bytes 8 and 9, low byte first.
    const uint16_t crc = Crc16(chunk);
    EXPECT_EQ(std::vector<uint8_t>(write.begin(), write.begin() + 18),
              Bytes({0x00, 0x05, 0x03, 0, 0, 0, 46, 0, crc & 0xFF, crc >> 8, 100, 0, 0, 0, 46, 0, 0, 0}));
    // The 46 data bytes fill bytes 18 to 63, so byte 64 is the first byte after them.
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), write.begin() + 18));
    EXPECT_EQ(write[64], 0);
}

TEST_F(ExchangeTest, AttemptsAndResendsWithNoAnswer) {
    struct Case {
        const char* name;
        bool boot;
        uint16_t command;
        uint32_t sends;
        uint32_t reads;
        std::chrono::milliseconds cost;
    } cases[] = {
        {"GetInfo", false, CMD_GET_INFO, 6, 5, 1000ms}, {"GetType", true, CMD_GET_TYPE, 6, 5, 1000ms},
        {"WriteChunk", true, CMD_WRITE, 1, 20, 4000ms}, {"BEGIN", true, CMD_BEGIN, 1, 1, 200ms},
        {"Finish", true, CMD_FINISH, 1, 1, 200ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts the clock and the counters at zero.
        test::SimRig rig({.startMode = c.boot ? Mode::Boot : Mode::Normal,
                          .faults = {{FaultKind::NoReply, c.command, -1}}});
        ASSERT_TRUE(rig.found);
        ReceiverInfo info;
        uint16_t type = 0;
        const uint8_t chunk[4] = {1, 2, 3, 4};
        ExchangeResult r;
        switch (c.command) {
            case CMD_GET_INFO:
                r = QueryInfo(rig.protocol, info);
                break;
            case CMD_GET_TYPE:
                r = QueryType(rig.protocol, type);
                break;
            case CMD_WRITE:
                r = rig.calls.WriteChunk({chunk, 0, 4});
                break;
            case CMD_FINISH:
                r = rig.calls.Finish();
                break;
            default:
                // BEGIN wraps its exchange result together with the reply, hence .exchange.
                r = rig.calls.Begin().exchange;
        }
        EXPECT_FALSE(r);
        EXPECT_EQ(r.sends, c.sends);
        EXPECT_EQ(r.reads, c.reads);
        // The receiver counts the same number of sends as the result, so every resend reached it.
        EXPECT_EQ(rig.bus.Receiver(0).CountReceived(c.command), c.sends) << "what the receiver got";
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.Elapsed()), c.cost);
        // WriteChunk reports NotMatched even though no reply ever came.
        EXPECT_EQ(r.failure, c.command == CMD_WRITE ? ExchangeFailure::NotMatched : ExchangeFailure::NoReply);
    }
}

TEST_F(ExchangeTest, NonMatchingReplyIsSkippedWithoutResend) {
    // A stale reply (for the previous command) comes first, the right one second.
    Boot({{FaultKind::StaleReply, CMD_GET_TYPE, 0}});
    uint16_t type = 0;
    auto r = QueryType(protocol, type);
    ASSERT_TRUE(r) << r.Describe();
    // The stale reply costs an extra read and a mismatch, but no resend.
    EXPECT_EQ(r.sends, 1u);
    EXPECT_EQ(r.reads, 2u);
    EXPECT_EQ(r.mismatches, 1u);
}

TEST_F(ExchangeTest, WrongFieldsNeverMatch) {
    for (FaultKind kind :
         {FaultKind::WrongEcho, FaultKind::WrongLead, FaultKind::WrongKind, FaultKind::WrongClass}) {
        SCOPED_TRACE(sim::FaultName(kind));
        test::SimRig rig({.faults = {{kind, CMD_GET_INFO, -1}}});
        ASSERT_TRUE(rig.found);
        // 0xEEEE is a marker value; it stays in place only if no data is copied out of a reply.
        ReceiverInfo info{.type = 0xEEEE};
        auto r = QueryInfo(rig.protocol, info);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.failure, ExchangeFailure::NotMatched);
        // Each reply that came used up its attempt without a resend; only the time-outs between them did:
        // mismatch, time-out + resend, mismatch, time-out + resend, mismatch.
        EXPECT_EQ(r.mismatches, 3u);
        EXPECT_EQ(r.timeouts, 2u);
        EXPECT_EQ(r.sends, 3u);
        EXPECT_EQ(info.type, 0xEEEE) << "no data from a reply that does not match";
    }
}

TEST_F(ExchangeTest, BeginReadsTheStartOffsetFromItsReplyData) {
    sim::ReceiverConfig c;
    c.startMode = Mode::Boot;
    // Whatever start offset the receiver sends in its BEGIN reply must come back in
    // reply.startOffset.
    c.beginStartOffset = 0x01020304;
    Plug(c);
    FindAndOpen();
    const auto begin = calls.Begin();
    ASSERT_TRUE(begin) << begin.exchange.Describe();
    EXPECT_EQ(begin.reply.startOffset, 0x01020304u);
}

TEST_F(ExchangeTest, PrepareWaitsThroughTimeOutsButNotForever) {
    // The reply comes only after 7 s. Prepare keeps reading on its single send through more than
    // 30 time-outs.
    Boot({{FaultKind::Slow, CMD_PREPARE, 0, 1, 7s}});
    auto slow = calls.Prepare(100);
    ASSERT_TRUE(slow) << slow.Describe();
    EXPECT_EQ(slow.sends, 1u);
    EXPECT_GT(slow.timeouts, 30u);
    EXPECT_GE(Elapsed(), 7s);

    // This replaces receiver 0's faults so Prepare never gets a reply. It gives up with TimeLimit
    // after 30 s to 30.2 s, still on one send.
    bus.SetFaults(0, {{FaultKind::NoReply, CMD_PREPARE, -1}});
    const auto before = clock.Now();
    auto never = calls.Prepare(100);
    EXPECT_EQ(never.failure, ExchangeFailure::TimeLimit);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - before);
    EXPECT_GE(waited, 30s);
    EXPECT_LE(waited, 30s + 200ms);
    EXPECT_EQ(never.sends, 1u);
}

TEST_F(ExchangeTest, PrepareEndsAtOnceWhenTheReceiverIsGone) {
    Boot({{FaultKind::Disconnect, CMD_PREPARE, 0}});
    const auto before = clock.Now();
    auto r = calls.Prepare(100);
    EXPECT_EQ(r.failure, ExchangeFailure::Gone);
    EXPECT_EQ(r.reads, 1u);
    // A disconnect ends the exchange after one read without any simulated time passing.
    EXPECT_EQ(clock.Now(), before);
}

TEST_F(ExchangeTest, PrepareFailsWhenItsWriteFails) {
    Boot();
    bus.Unplug(0);
    auto r = calls.Prepare(100);
    EXPECT_EQ(r.failure, ExchangeFailure::WriteFailed);
    // The write fails before anything is read.
    EXPECT_EQ(r.reads, 0u);
}

TEST_F(ExchangeTest, EnterBootAwaitsNothingAndTheReceiverComesBackInBootMode) {
    Normal();
    protocol.SendEnterBoot();
    // Sending the command takes no simulated time, because no reply is awaited.
    EXPECT_EQ(Elapsed(), 0ms);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin(), sent[0].bytes.begin() + 4),
              Bytes({0x81, 0x04, 0x0C, 0x00}));
    // One simulated second later, the device is found again with the boot product ID.
    clock.SleepFor(1s);
    ASSERT_TRUE(hid.CheckDevice());
    EXPECT_EQ(hid.DeviceIdentity().productId, HID_PID_BOOT);
}

}  // namespace
}  // namespace vorlix
