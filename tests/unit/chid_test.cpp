/*
 * Tests CHid over the simulated bus on a virtual clock. The tests cover how CheckDevice picks a
 * receiver and registers for device notifications, and how the read and write forms place report
 * IDs and bytes. They also cover time-outs measured on the virtual clock, and how a denied open,
 * an absent receiver and an unplugged one are told apart. Each test uses SimFixture, whose debug
 * vector collects CHid's debug lines.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using sim::Mode;

class ChidTest : public test::SimFixture {};

TEST_F(ChidTest, NothingFoundStillRegistersOnce) {
    // Neither matches: one has another vendor's ID, the other HID_VENDOR_ID with a different
    // product ID.
    bus.AddOtherDevice(0x046D, 0xC52B);
    bus.AddOtherDevice(HID_VENDOR_ID, 0x1234);  // the maker's, but not the receiver
    EXPECT_FALSE(hid.CheckDevice());
    EXPECT_NE(hid.Monitor(), nullptr);
    // No debug line, since one is written only when a receiver is matched.
    EXPECT_TRUE(debug.empty());
}

TEST_F(ChidTest, FailedRegistrationIsNotRepeated) {
    bus.SetMonitorAvailable(false);
    // Registration fails while the monitor is unavailable, and a later successful search does not
    // retry it, so Monitor stays null.
    EXPECT_FALSE(hid.CheckDevice());
    bus.SetMonitorAvailable(true);
    Plug();
    EXPECT_TRUE(hid.CheckDevice());
    EXPECT_EQ(hid.Monitor(), nullptr);
}

TEST_F(ChidTest, FirstMatchInEnumerationOrderWins) {
    bus.AddOtherDevice(0x046D, 0xC52B);
    sim::ReceiverConfig boot;
    boot.startMode = Mode::Boot;
    // The other device takes /sim/hidraw0, so this boot-mode receiver comes first among matches
    // and wins over the normal-mode one after it.
    Plug(boot);  // /sim/hidraw1
    Plug();      // /sim/hidraw2, normal mode
    ASSERT_TRUE(hid.CheckDevice());
    EXPECT_EQ(hid.DevicePath(), "/sim/hidraw1");
    EXPECT_EQ(hid.DeviceIdentity().vendorId, HID_VENDOR_ID);
    EXPECT_EQ(hid.DeviceIdentity().productId, HID_PID_BOOT);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], "m_DevicePath:/sim/hidraw1\n");
}

TEST_F(ChidTest, ASearchThatFindsNothingKeepsTheLastMatch) {
    Plug();
    ASSERT_TRUE(hid.CheckDevice());
    bus.Unplug(0);
    EXPECT_FALSE(hid.CheckDevice());
    // The path and identity are still those of the last match after the receiver left.
    EXPECT_EQ(hid.DevicePath(), "/sim/hidraw0");
    EXPECT_EQ(hid.DeviceIdentity().productId, HID_PID_NORMAL);
}

TEST_F(ChidTest, ReadsWithoutHandleFailAtOnceThenWaitTheTimeOut) {
    Plug();
    std::array<uint8_t, 65> out{};
    // The time-out is 10 before the device is opened and 200 after. Unopened reads return at once,
    // at 0 ms on the virtual clock; an open read waits the full 200 ms.
    EXPECT_EQ(hid.Timeout(), 10u);
    EXPECT_EQ(hid.ReadReport(std::span(out).first(64)), READ_NO_HANDLE);
    EXPECT_EQ(hid.ReadReportData(std::span(out).first(64)), READ_NO_HANDLE);
    EXPECT_EQ(Elapsed(), 0ms);

    FindAndOpen();
    EXPECT_EQ(hid.Timeout(), 200u);
    // Filled beforehand so any copy on a timed-out read would show.
    out.fill(0xEE);
    EXPECT_EQ(hid.ReadReport(std::span(out).first(64)), READ_TIMEOUT);
    EXPECT_EQ(Elapsed(), 200ms);
    EXPECT_EQ(out[0], 0xEE) << "nothing copied";
}

TEST_F(ChidTest, ReportKeepsTheIdAndReportDataDropsIt) {
    Plug();
    FindAndOpen();
    std::array<uint8_t, 64> packet{0x04, 0x01, 0x01, 0, 0, 8, 0, 0, 0, 8};  // GET_INFO
    ASSERT_TRUE(hid.WriteReport81(std::span(packet).first(64)));
    std::array<uint8_t, 64> withId{};
    ASSERT_EQ(hid.ReadReport(std::span(withId).first(64)), READ_OK);
    // ReadReport puts the report ID in byte 0, so the reply's own bytes start at index 1.
    EXPECT_EQ(withId[0], 0x02) << "the report ID";
    EXPECT_EQ(withId[1], 0x04);

    ASSERT_TRUE(hid.WriteReport81(std::span(packet).first(64)));
    std::array<uint8_t, 64> data{};
    ASSERT_EQ(hid.ReadReportData(std::span(data).first(64)), READ_OK);
    EXPECT_EQ(data[0], 0x04) << "report byte 1 first";
    // ReadReportData is shifted by one against ReadReport, so data[17] is withId[18].
    EXPECT_EQ(data[17], withId[18]);
}

TEST_F(ChidTest, WriteFormsPutTheirBytesOnTheWire) {
    Plug();
    FindAndOpen();
    std::array<uint8_t, 64> a;
    std::iota(a.begin(), a.end(), uint8_t{1});
    std::array<uint8_t, 64> b;
    b.fill(0xB0);

    // a[i] is i + 1, so after the ID byte each buffer index k holds the value k. The 17-byte write
    // overwrites only indexes 1 to 17, which is why index 18 still reads 18.
    ASSERT_TRUE(hid.WriteReport0(std::span(a).first(63)));
    ASSERT_TRUE(hid.WriteReport0(std::span(b).first(17)));
    ASSERT_TRUE(hid.WriteReport81(std::span(a).first(64)));
    ASSERT_TRUE(hid.WriteReportId(std::span(a).first(64), 0x00));

    auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    // WriteReport0 sends all 65 bytes; beyond its 17 bytes the buffer holds the earlier write's.
    ASSERT_EQ(sent[1].bytes.size(), 65u);
    EXPECT_EQ(sent[1].bytes[0], 0x00);
    EXPECT_EQ(sent[1].bytes[17], 0xB0);
    EXPECT_EQ(sent[1].bytes[18], 18);
    EXPECT_EQ(sent[1].bytes[63], 63);
    // WriteReport81 with 64: the ID and packet bytes 0-62.
    ASSERT_EQ(sent[2].bytes.size(), 64u);
    EXPECT_EQ(sent[2].bytes[0], 0x81);
    EXPECT_EQ(sent[2].bytes[63], 63);
    // WriteReportId with 64: the ID and the whole packet.
    ASSERT_EQ(sent[3].bytes.size(), 65u);
    EXPECT_EQ(sent[3].bytes[0], 0x00);
    // Index 64 holds a[63], which is 64: the whole 64-byte packet follows the ID.
    EXPECT_EQ(sent[3].bytes[64], 64);
}

TEST_F(ChidTest, WritesWithoutHandleFailButFillTheBuffer) {
    std::array<uint8_t, 17> p;
    p.fill(0x33);
    EXPECT_FALSE(hid.WriteReport0(std::span(p).first(17)));
    EXPECT_FALSE(hid.WriteReport81(std::span(p).first(17)));
    EXPECT_FALSE(hid.WriteReportId(std::span(p).first(17), 0));
    // Even without a handle the packet is copied into the shared buffer, 0x81 first and the 17
    // bytes of 0x33 after it, while nothing reaches the wire.
    EXPECT_EQ(hid.ReportBuffer()[0], 0x81);
    EXPECT_EQ(hid.ReportBuffer()[17], 0x33);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChidTest, PermissionDeniedIsToldApartFromNotFound) {
    sim::ReceiverConfig denied;
    denied.permissionDenied = true;
    Plug(denied);
    // CheckDevice finds the receiver, but the open fails and no write handle is left.
    ASSERT_TRUE(hid.CheckDevice()) << "present, even when it cannot be opened";
    EXPECT_FALSE(hid.OpenDevice());
    EXPECT_EQ(hid.LastOpenError(), OpenError::PermissionDenied);
    EXPECT_FALSE(hid.HasWriteHandle());

    bus.Unplug(0);
    EXPECT_FALSE(hid.OpenDevice());
    // Once unplugged, the error becomes NotFound, so a caller can tell a permissions problem from
    // an absent receiver.
    EXPECT_EQ(hid.LastOpenError(), OpenError::NotFound);
}

TEST_F(ChidTest, ReadsAfterTheReceiverLeftAreGoneAtOnce) {
    Plug();
    FindAndOpen();
    bus.Unplug(0);
    std::array<uint8_t, 64> out{};
    EXPECT_EQ(hid.ReadReportData(std::span(out).first(64)), READ_GONE);
    // READ_GONE comes without waiting the 200 ms open time-out.
    EXPECT_EQ(Elapsed(), 0ms);
}

}  // namespace
}  // namespace vorlix
