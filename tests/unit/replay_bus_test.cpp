/*
 * Tests a bus that plays a recorded HID trace back to CHid and UpdateProtocol. sim::ParseTrace
 * reads JSON-lines text, and the ReplayBus matches each open, write and read against the next
 * record, moving a VirtualClock to that record's time. A matching run ends Finished. A written
 * byte that differs stops the run with a Divergence message naming the trace line and the byte. A
 * malformed trace is refused at parse time with its line number.
 */
#include "sim/replay_bus.h"

#include <gtest/gtest.h>

#include <sstream>

#include "protocol/le.h"
#include "protocol/update_protocol.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// A GET_INFO exchange as the command line records it: two opens, one report out, one in.
std::string GetInfoTrace(const std::string& outHex) {
    // lead, kind, class, command, 12 unexamined bytes, then type 0x600A and version 215.
    std::string in = "020404000101" + std::string(24, '0') + "0a600000d7000000";  // type 0x600A, version 215
    // Pads the reply with '0' digits to 130 hex characters, which is 65 bytes, while the written
    // report from GetInfoOut is 128 characters, 64 bytes.
    in.resize(130, '0');
    return "{\"t_us\":0,\"kind\":\"open\",\"path\":\"/dev/hidraw3\",\"hex\":\"\"}\n"
           "{\"t_us\":0,\"kind\":\"open\",\"path\":\"/dev/hidraw3\",\"hex\":\"\"}\n"
           "{\"t_us\":10,\"kind\":\"out\",\"path\":\"/dev/hidraw3\",\"hex\":\"" +
           outHex +
           "\"}\n"
           "{\"t_us\":2100,\"kind\":\"in\",\"path\":\"/dev/hidraw3\",\"hex\":\"" +
           in + "\",\"timeout_ms\":200}\n";
}

std::string GetInfoOut() {
    std::string hex = "8104010100000800000008000000000000";
    hex.resize(128, '0');
    return hex;
}

// Members are declared clock, bus, hid, protocol, and each is built on the one before it, so
// destruction runs in reverse and no object outlives what it refers to.
struct Replay {
    explicit Replay(const std::string& text) {
        std::istringstream in(text);
        auto lines = sim::ParseTrace(in);
        EXPECT_TRUE(lines) << lines.error();
        bus = std::make_unique<sim::ReplayBus>(*lines, clock);
        hid = std::make_unique<CHid>(*bus);
        protocol = std::make_unique<UpdateProtocol>(*hid);
    }
    VirtualClock clock;
    std::unique_ptr<sim::ReplayBus> bus;
    std::unique_ptr<CHid> hid;
    std::unique_ptr<UpdateProtocol> protocol;
};

TEST(ReplayBus, PlaysARecordedExchangeBack) {
    Replay r(GetInfoTrace(GetInfoOut()));
    ASSERT_TRUE(r.hid->CheckDevice());
    EXPECT_EQ(r.hid->DeviceIdentity().productId, HID_PID_NORMAL)
        << "the mode follows the first report written";
    ASSERT_TRUE(r.hid->OpenDevice());
    ReceiverInfo info;
    auto e = QueryInfo(*r.protocol, info);
    ASSERT_TRUE(e) << e.Describe() << " / " << r.bus->Divergence();
    EXPECT_EQ(info.type, 0x600A);
    EXPECT_EQ(info.version.Raw(), 215u);
    EXPECT_TRUE(r.bus->Finished());
    // The in record carries t_us 2100, so the virtual clock stands at 2100 microseconds once the
    // reply has been read.
    EXPECT_EQ(r.clock.Elapsed(), 2100us) << "the reply came at its recorded time";
}

TEST(ReplayBus, AChangedByteOnTheWireIsShownWhereItDiffers) {
    std::string out = GetInfoOut();
    // Each byte takes two hex digits, so characters 12 and 13 are byte 6; the recording now
    // expects 0x09 where the protocol writes 0x08.
    out.replace(12, 2, "09");  // report byte 6: the packet's length field
    Replay r(GetInfoTrace(out));
    ASSERT_TRUE(r.hid->CheckDevice());
    ASSERT_TRUE(r.hid->OpenDevice());
    ReceiverInfo info;
    EXPECT_FALSE(QueryInfo(*r.protocol, info));
    EXPECT_EQ(
        r.bus->Divergence(),
        "line 3: report written to /dev/hidraw3 differs from the recording at byte 6: 0x08 instead of 0x09");
    EXPECT_FALSE(r.bus->Finished());
}

TEST(ReplayBus, MalformedTracesAreRefusedWithTheirLine) {
    std::istringstream bad("{\"t_us\":0,\"kind\":\"out\",\"path\":\"/x\",\"hex\":\"00\"}\nnot json\n");
    auto lines = sim::ParseTrace(bad);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), "trace line 2: not a trace record");
    std::istringstream oddHex("{\"t_us\":0,\"kind\":\"out\",\"path\":\"/x\",\"hex\":\"0\"}\n");
    EXPECT_FALSE(sim::ParseTrace(oddHex));
}

}  // namespace
}  // namespace vorlix
