/*
 * Tests how WM_DEVICECHANGE messages become DeviceEvent values. EventsForDeviceChange is the pure
 * mapping from a change code and a broadcast header to a list of events. DeviceNotificationMonitor
 * owns a real window whose procedure records events from sent or posted messages. Dispatch hands
 * the recorded events to a DeviceEventSink and drains them. RecordingSink keeps the events in
 * order, so tests compare whole sequences, including one queue per monitor.
 */
#include "device/win32/device_notification_monitor.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

class RecordingSink final : public DeviceEventSink {
  public:
    void OnDeviceChange(DeviceEvent event) override { events.push_back(event); }
    std::vector<DeviceEvent> events;
};

// Builds a minimal device-interface broadcast: the size of the full structure, the interface
// device type, and every other field zero.
DEV_BROADCAST_DEVICEINTERFACE_W InterfaceHeader() {
    DEV_BROADCAST_DEVICEINTERFACE_W header{};
    header.dbcc_size = sizeof(header);
    header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    return header;
}

TEST(DeviceNotificationMonitor, TranslatesEachDeviceChange) {
    const auto itf = InterfaceHeader();
    DEV_BROADCAST_HDR volume{};
    volume.dbch_size = sizeof(volume);
    volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
    // The API passes every broadcast as DEV_BROADCAST_HDR, whose size and type fields lead each
    // broadcast structure.
    const auto* itfHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(&itf);
    using E = DeviceEvent;
    // An arrival or removal of an interface gives DevNodesChanged followed by the specific event.
    // A bare tree change gives DevNodesChanged alone. A volume header, a null header or a
    // query-remove gives no events.
    const struct {
        WPARAM change;
        const DEV_BROADCAST_HDR* header;
        std::vector<DeviceEvent> expected;
    } cases[] = {
        {DBT_DEVICEARRIVAL, itfHeader, {E::DevNodesChanged, E::Arrival}},
        {DBT_DEVICEREMOVECOMPLETE, itfHeader, {E::DevNodesChanged, E::RemoveComplete}},
        {DBT_DEVNODES_CHANGED, nullptr, {E::DevNodesChanged}},
        {DBT_DEVICEARRIVAL, &volume, {}},
        {DBT_DEVICEARRIVAL, nullptr, {}},
        {DBT_DEVICEQUERYREMOVE, itfHeader, {}},
    };
    for (const auto& c : cases) {
        // Tags each failure with the change code of its case.
        SCOPED_TRACE(c.change);
        EXPECT_EQ(EventsForDeviceChange(c.change, c.header), c.expected);
    }
}

// The real window and registration. Arrivals and removals carry a pointer and are only ever sent; a bare tree
// change can be posted, and reaches the sink through Dispatch alone, without a message loop on this thread.
TEST(DeviceNotificationMonitor, DeliversSentAndPostedDeviceChangesOnDispatchOnce) {
    auto monitor = DeviceNotificationMonitor::Create();
    ASSERT_TRUE(monitor);
    ASSERT_NE(monitor->Window(), nullptr);
    const auto arrival = InterfaceHeader();
    // SendMessageW runs the window procedure before it returns, so the stack header is still valid
    // and the arrival is recorded before the post.
    SendMessageW(monitor->Window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&arrival));
    // The posted message waits in this thread's queue until Dispatch pulls it, so its
    // DevNodesChanged comes after the arrival's two events.
    ASSERT_TRUE(PostMessageW(monitor->Window(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
    RecordingSink sink;
    monitor->Dispatch(sink);
    using E = DeviceEvent;
    EXPECT_EQ(sink.events, (std::vector<DeviceEvent>{E::DevNodesChanged, E::Arrival, E::DevNodesChanged}));
    sink.events.clear();
    // Dispatch drains what it delivered, so a second call with nothing new yields nothing.
    monitor->Dispatch(sink);
    EXPECT_TRUE(sink.events.empty()) << "each event is delivered once";
}

TEST(DeviceNotificationMonitor, TwoMonitorsShareTheWindowClassAndKeepTheirOwnEvents) {
    auto first = DeviceNotificationMonitor::Create();
    // A second Create must succeed while the first monitor still exists.
    auto second = DeviceNotificationMonitor::Create();
    ASSERT_TRUE(first && second);
    const auto header = InterfaceHeader();
    SendMessageW(second->Window(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                 reinterpret_cast<LPARAM>(&header));
    RecordingSink firstSink;
    RecordingSink secondSink;
    // Only the window that got the message records it; the other monitor's Dispatch stays empty.
    first->Dispatch(firstSink);
    second->Dispatch(secondSink);
    EXPECT_TRUE(firstSink.events.empty());
    EXPECT_EQ(secondSink.events,
              (std::vector<DeviceEvent>{DeviceEvent::DevNodesChanged, DeviceEvent::RemoveComplete}));
}

}  // namespace
}  // namespace vorlix
