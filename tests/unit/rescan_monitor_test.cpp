/*
 * Checks that RescanMonitor compares each enumeration snapshot with the last good one and reports
 * the difference to a DeviceEventSink on Dispatch.
 */
#include "device/rescan_monitor.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

struct Recorder : DeviceEventSink {
    std::vector<DeviceEvent> events;
    void OnDeviceChange(DeviceEvent e) override { events.push_back(e); }
};

TEST(RescanMonitor, ReportsInterfacesThatCameAndWent) {
    std::optional<std::vector<HidInterfaceInfo>> present =
        std::vector<HidInterfaceInfo>{{"/a", 1, 2}, {"/b", 3, 4}};
    // The lambda captures present by reference, so reassigning it sets what the next Dispatch
    // sees.
    RescanMonitor monitor([&] { return present; }, RESCAN_POLL_INTERVAL);
    EXPECT_EQ(monitor.PollFd(), -1);
    Recorder r;

    monitor.Dispatch(r);
    EXPECT_TRUE(r.events.empty()) << "the first snapshot is the baseline";

    present = std::vector<HidInterfaceInfo>{{"/b", 3, 4}, {"/c", 5, 6}, {"/d", 7, 8}};
    monitor.Dispatch(r);
    // Going from {/a, /b} to {/b, /c, /d}, /a left, giving DevNodesChanged then RemoveComplete; /c
    // and /d each give DevNodesChanged then Arrival, with removals first.
    EXPECT_EQ(r.events, (std::vector<DeviceEvent>{DeviceEvent::DevNodesChanged, DeviceEvent::RemoveComplete,
                                                  DeviceEvent::DevNodesChanged, DeviceEvent::Arrival,
                                                  DeviceEvent::DevNodesChanged, DeviceEvent::Arrival}));

    r.events.clear();
    present.reset();  // enumeration failed: no events, and the last good snapshot stays the baseline
    monitor.Dispatch(r);
    present = std::vector<HidInterfaceInfo>{{"/b", 3, 4}, {"/c", 5, 6}, {"/d", 7, 8}};
    monitor.Dispatch(r);
    EXPECT_TRUE(r.events.empty());
}

}  // namespace
}  // namespace vorlix
