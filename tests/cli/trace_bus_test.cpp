/*
 * Tests that TraceBus passes calls through to a simulated bus and reports each open, write and
 * read to a callback as a TraceRecord. Each record carries its time on the virtual clock since the
 * trace began. Members are built in declaration order, so the clock, the SimBus and the records
 * vector all exist before the TraceBus wraps them.
 */
#include "device/trace_bus.h"

#include <gtest/gtest.h>

#include "sim/sim_bus.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

class TraceBusTest : public ::testing::Test {
  protected:
    VirtualClock clock;
    sim::SimBus sim{clock};
    std::vector<TraceRecord> records;
    TraceBus bus{sim, [this](const TraceRecord& r) { records.push_back(r); }};
};

TEST_F(TraceBusTest, RecordsWritesReadsAndTheirOutcomes) {
    const size_t receiver = sim.AddReceiver({});
    const std::string path = sim.Receiver(receiver).path;
    auto opened = bus.Open(path);
    ASSERT_TRUE(opened.connection);
    // Advancing the virtual clock by 5 ms after the open (recorded at 0) makes the write's timeUs
    // exactly 5000.
    clock.SleepFor(5ms);

    // A normal-mode GET_INFO request, as CHid writes it: report 0x81 and 63 packet bytes.
    std::vector<uint8_t> request(64, 0);
    request[0] = 0x81;
    request[1] = 0x04;
    request[2] = 0x01;
    request[3] = 0x01;
    ASSERT_TRUE(opened.connection->Write(request));
    std::array<uint8_t, 65> report{};
    ASSERT_EQ(opened.connection->Read(report, 200ms).status, ReadStatus::Received);
    // Nothing more is queued, so this read waits its whole 30 ms, which puts record 3 exactly
    // 30'000 µs after record 2.
    EXPECT_EQ(opened.connection->Read(report, 30ms).status, ReadStatus::TimedOut);
    // After the unplug the read returns Gone, and that record still keeps the read's 40 ms
    // timeout.
    sim.Unplug(receiver);
    EXPECT_EQ(opened.connection->Read(report, 40ms).status, ReadStatus::Gone);

    // One record per call: open, out, in, timeout, gone.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].kind, TraceKind::Open);
    EXPECT_EQ(records[0].path, path);
    EXPECT_EQ(records[0].timeUs, 0);
    EXPECT_FALSE(records[0].timeoutMs);

    EXPECT_EQ(records[1].kind, TraceKind::Out);
    EXPECT_EQ(records[1].bytes, request);
    EXPECT_EQ(records[1].timeUs, 5000) << "time since the trace began, on the bus's clock";

    EXPECT_EQ(records[2].kind, TraceKind::In);
    ASSERT_EQ(records[2].bytes.size(), 65u);
    EXPECT_EQ(records[2].bytes[0], 0x02) << "the numbered reply, report ID first";
    EXPECT_EQ(std::vector<uint8_t>(records[2].bytes.begin(), records[2].bytes.end()),
              std::vector<uint8_t>(report.begin(), report.end()));
    EXPECT_EQ(records[2].timeoutMs, 200);
    EXPECT_GT(records[2].timeUs, records[1].timeUs);

    EXPECT_EQ(records[3].kind, TraceKind::Timeout);
    EXPECT_TRUE(records[3].bytes.empty());
    EXPECT_EQ(records[3].timeoutMs, 30);
    EXPECT_EQ(records[3].timeUs - records[2].timeUs, 30'000);

    EXPECT_EQ(records[4].kind, TraceKind::Gone);
    EXPECT_EQ(records[4].timeoutMs, 40);
}

TEST_F(TraceBusTest, RecordsFailedOpensWithTheirReason) {
    sim.AddReceiver({.permissionDenied = true});
    const auto path = sim.Receiver(0).path;
    EXPECT_FALSE(bus.Open(path).connection);
    // No receiver has this path, so the open fails with NotFound rather than PermissionDenied.
    EXPECT_FALSE(bus.Open("/sim/nothing").connection);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, TraceKind::OpenFailed);
    EXPECT_EQ(records[0].openError, OpenError::PermissionDenied);
    EXPECT_EQ(records[1].openError, OpenError::NotFound);
    // Enumerate and GetClock add no records, so the count stays at the two failed opens.
    EXPECT_EQ(bus.Enumerate(), sim.Enumerate()) << "everything else passes through";
    EXPECT_EQ(&bus.GetClock(), &clock);
}

}  // namespace
}  // namespace vorlix
