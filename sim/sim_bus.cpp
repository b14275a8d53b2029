/*
 * Simulates a HID bus of receivers and other devices behind one mutex: tests and the demo plug,
 * unplug and schedule devices, while the program under test enumerates, opens connections and
 * writes and reads reports. A write to a receiver goes to HandleReceiverReport, whose replies are
 * queued on the device's open connections with a ready time from the USB frame model, and whose
 * bus changes become timed entries in m_schedule. Scheduled actions run lazily: entries that read
 * or change bus state first call ApplyDueLocked, so nothing happens until some call looks at the
 * clock. Each arrival gives a receiver a fresh instance number and path, which is how connections
 * opened earlier find out they are gone.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "device/chid.h"
#include "device/rescan_monitor.h"
#include "sim/receiver_model.h"

namespace vorlix::sim {

namespace {

constexpr size_t kQueueLimit = 64;  // hidraw keeps 64 reports per open file

class SimConnection final : public HidConnection {
  public:
    // Holds only the bus and an id; every call goes to SimBus, and destruction erases the entry
    // and its queued replies through Close.
    SimConnection(SimBus& bus, uint64_t id) : m_bus(bus), m_id(id) {}
    ~SimConnection() override { m_bus.Close(m_id); }
    bool Write(std::span<const uint8_t> report) override { return m_bus.Write(m_id, report); }
    ReadOutcome Read(std::span<uint8_t> report, std::chrono::milliseconds timeout) override {
        return m_bus.Read(m_id, report, timeout);
    }

  private:
    SimBus& m_bus;
    uint64_t m_id;
};

// Hands on the events the bus announced, as the udev monitor hands on the daemon's.
class SimEventMonitor final : public DeviceMonitor {
  public:
    explicit SimEventMonitor(SimBus& bus) : m_bus(bus) {}
    // -1: no descriptor to wait on; events reach the sink only when Dispatch runs, and TakeEvents
    // applies due scheduled changes before handing them over.
    int PollFd() const override { return -1; }
    std::chrono::milliseconds PollInterval() const override { return RESCAN_POLL_INTERVAL; }
    void Dispatch(DeviceEventSink& sink) override {
        for (DeviceEvent e : m_bus.TakeEvents()) {
            sink.OnDeviceChange(e);
        }
    }

  private:
    SimBus& m_bus;
};

}  // namespace

SimBus::SimBus(Clock& clock, SimTiming timing) : m_clock(clock), m_timing(timing) {}

SimBus::~SimBus() = default;

// The path of a receiver's second interface, e.g. /sim/hidraw2 gives /sim/hidraw2.1; it is listed
// and opened only while the receiver is present.
std::string SimBus::SecondPath(const std::string& path) {
    return path + ".1";
}

// Each call yields a new node (/sim/hidraw0, /sim/hidraw1, ...) shared by receivers and other
// devices, so a receiver that comes back never reuses its old path.
std::string SimBus::NextPathLocked() {
    return "/sim/hidraw" + std::to_string(m_nextNode++);
}

// Arrives at once in its configured start mode; AddReceiverAt schedules the same arrival instead.
size_t SimBus::AddReceiver(ReceiverConfig config) {
    std::lock_guard lock(m_mutex);
    const size_t index = AddReceiverLocked(std::move(config));
    ArriveLocked(index, m_devices[index].receiver.config.startMode);
    return index;
}

// Only records the device, absent; an empty port gets the next of 1-1, 1-2, ..., counted over
// receivers that named none, so PortExists knows it before the receiver arrives.
size_t SimBus::AddReceiverLocked(ReceiverConfig config) {
    Device d;
    d.isReceiver = true;
    d.receiver.config = std::move(config);
    d.receiver.version = d.receiver.config.version;
    d.receiver.logCommands = m_recordWire;
    d.receiver.present = d.present = false;
    if (d.receiver.config.port.empty()) {
        d.receiver.config.port = "1-" + std::to_string(++m_receiverPorts);
    }
    m_devices.push_back(std::move(d));
    return m_devices.size() - 1;
}

void SimBus::AddOtherDevice(uint16_t vendorId, uint16_t productId) {
    std::lock_guard lock(m_mutex);
    Device d;
    // Other devices are present from the start (Device::present defaults to true) and never reach
    // the receiver model.
    d.other = {NextPathLocked(), vendorId, productId, 0, 0x0001};
    m_devices.push_back(std::move(d));
}

// A pulled device stays away for good. Otherwise the new instance makes every connection opened
// before it gone (ConnectionGoneLocked), and arrivedAt starts the permission-denied window that
// Open checks.
void SimBus::ArriveLocked(size_t device, Mode mode) {
    if (m_devices[device].pulled) {
        return;
    }
    ReceiverState& r = m_devices[device].receiver;
    r.mode = mode;
    r.present = true;
    r.instance = m_nextInstance++;
    r.path = NextPathLocked();
    r.arrivedAt = m_clock.Now();
    m_devices[device].present = true;
    AnnounceLocked(DeviceEvent::Arrival);
    WakeAllLocked();
}

// Every connection is woken because an arrival, a removal or a new schedule entry can change what
// any waiting Read should return or when it should wake.
void SimBus::WakeAllLocked() {
    for (auto& [id, c] : m_connections) {
        c.wakeup->notify_all();
    }
}

// Connections are not closed here; they report Gone once their queued reports are read.
void SimBus::LeaveLocked(size_t device) {
    m_devices[device].present = false;
    m_devices[device].receiver.present = false;
    AnnounceLocked(DeviceEvent::RemoveComplete);
    WakeAllLocked();
}

// In rescan mode nothing is kept, since that monitor finds changes by comparing enumerations; in
// event mode each change comes as DevNodesChanged followed by the event itself.
void SimBus::AnnounceLocked(DeviceEvent event) {
    if (m_monitorKind == MonitorKind::Events) {
        m_events.push_back(DeviceEvent::DevNodesChanged);
        m_events.push_back(event);
    }
}

void SimBus::SetPermissionDenied(size_t receiver, bool denied) {
    std::lock_guard lock(m_mutex);
    m_devices[receiver].receiver.config.permissionDenied = denied;
}

// Announces without changing presence, instance or path, so enumeration and open connections are
// unaffected.
void SimBus::Trigger(size_t receiver) {
    std::lock_guard lock(m_mutex);
    if (m_devices[receiver].present) {
        AnnounceLocked(DeviceEvent::Arrival);
    }
}

void SimBus::SetMonitorKind(MonitorKind kind) {
    std::lock_guard lock(m_mutex);
    m_monitorKind = kind;
}

std::vector<DeviceEvent> SimBus::TakeEvents() {
    std::lock_guard lock(m_mutex);
    ApplyDueLocked();
    // Hands over the whole list and leaves it empty, so each event is delivered once.
    return std::exchange(m_events, {});
}

void SimBus::Unplug(size_t receiver) {
    std::lock_guard lock(m_mutex);
    LeaveLocked(receiver);
}

void SimBus::Replug(size_t receiver) {
    std::lock_guard lock(m_mutex);
    // Comes back in the mode it left in, with a new instance and path; a pulled receiver stays
    // away.
    ArriveLocked(receiver, m_devices[receiver].receiver.mode);
}

size_t SimBus::AddReceiverAt(ReceiverConfig config, Clock::TimePoint at) {
    std::lock_guard lock(m_mutex);
    const size_t index = AddReceiverLocked(std::move(config));
    // The index is usable at once, but the receiver stays absent and unlisted until the clock
    // reaches at and some call applies the schedule.
    m_schedule.push_back(
        {at, [this, index] { ArriveLocked(index, m_devices[index].receiver.config.startMode); }});
    WakeAllLocked();
    return index;
}

void SimBus::UnplugAt(size_t receiver, Clock::TimePoint at) {
    std::lock_guard lock(m_mutex);
    // A receiver that is already absent then is left alone, so no second removal is announced.
    m_schedule.push_back({at, [this, receiver] {
                              if (m_devices[receiver].present) {
                                  LeaveLocked(receiver);
                              }
                          }});
    // Wakes sleeping readers so each recomputes its wake time with this entry in view.
    WakeAllLocked();
}

void SimBus::PullAt(size_t receiver, Clock::TimePoint at) {
    std::lock_guard lock(m_mutex);
    m_schedule.push_back({at, [this, receiver] {
                              // Set even when the receiver is already absent, so a later scheduled
                              // return (such as the one after LeaveThenBoot) or a replug is
                              // refused by ArriveLocked.
                              m_devices[receiver].pulled = true;
                              if (m_devices[receiver].present) {
                                  LeaveLocked(receiver);
                              }
                          }});
    WakeAllLocked();
}

void SimBus::ReplugAt(size_t receiver, Clock::TimePoint at, std::function<void(ReceiverState&)> change) {
    std::lock_guard lock(m_mutex);
    // Does nothing if the receiver is on the bus at that time; change runs on its state before the
    // arrival, so the new version or faults are what the next connection meets.
    m_schedule.push_back({at, [this, receiver, change = std::move(change)] {
                              ReceiverState& r = m_devices[receiver].receiver;
                              if (m_devices[receiver].present) {
                                  return;
                              }
                              if (change) {
                                  change(r);
                              }
                              ArriveLocked(receiver, r.mode);
                          }});
    WakeAllLocked();
}

void SimBus::SetFaults(size_t receiver, std::vector<Fault> faults) {
    std::lock_guard lock(m_mutex);
    m_devices[receiver].receiver.config.faults = std::move(faults);
}

void SimBus::SetMonitorAvailable(bool available) {
    std::lock_guard lock(m_mutex);
    m_monitorAvailable = available;
}

void SimBus::SetRecordWire(bool record) {
    std::lock_guard lock(m_mutex);
    m_recordWire = record;
    // Existing receivers follow at once; receivers added later copy m_recordWire in
    // AddReceiverLocked.
    for (Device& d : m_devices) {
        d.receiver.logCommands = record;
    }
}

ReceiverState SimBus::Receiver(size_t receiver) const {
    std::lock_guard lock(m_mutex);
    // Returns a copy; at() throws std::out_of_range for an index never handed out.
    return m_devices.at(receiver).receiver;
}

std::vector<WireRecord> SimBus::Wire() const {
    std::lock_guard lock(m_mutex);
    return m_wire;
}

void SimBus::ClearWire() {
    std::lock_guard lock(m_mutex);
    m_wire.clear();
}

void SimBus::Settle() {
    std::lock_guard lock(m_mutex);
    ApplyDueLocked();
}

void SimBus::ApplyDueLocked() {
    // now is read once, so an action that schedules something at or before this moment sees it run
    // in the same call, while later entries wait.
    const auto now = m_clock.Now();
    // Actions may schedule more; run until nothing due is left, earliest first.
    for (;;) {
        auto due = std::min_element(m_schedule.begin(), m_schedule.end(),
                                    [](const Scheduled& a, const Scheduled& b) { return a.at < b.at; });
        if (due == m_schedule.end() || due->at > now) {
            return;
        }
        // The action is moved out and erased before it runs because it may push_back onto
        // m_schedule, which would invalidate due.
        auto action = std::move(due->action);
        m_schedule.erase(due);
        action();
    }
}

std::optional<bool> SimBus::PortExists(const std::string& port) {
    std::lock_guard lock(m_mutex);
    // Counts receivers whether present, not yet arrived or pulled; the result is always a value,
    // never nullopt.
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const Device& d) { return d.isReceiver && d.receiver.config.port == port; });
}

std::optional<std::vector<HidInterfaceInfo>> SimBus::Enumerate() {
    std::lock_guard lock(m_mutex);
    ApplyDueLocked();
    std::vector<HidInterfaceInfo> list;
    for (const Device& d : m_devices) {
        if (!d.present) {
            continue;
        }
        if (d.isReceiver) {
            // The product ID follows the current mode, so a receiver that switches modes shows up
            // under another ID.
            const auto pid = d.receiver.mode == Mode::Normal ? HID_PID_NORMAL : HID_PID_BOOT;
            const ReceiverConfig& c = d.receiver.config;
            list.push_back({d.receiver.path, HID_VENDOR_ID, pid, 0, 0xFF00, c.port, c.serial});
            // The second interface is listed with the same port and serial under SecondPath;
            // writes to it are accepted but never answered.
            if (c.silentSecondInterface) {
                list.push_back(
                    {SecondPath(d.receiver.path), HID_VENDOR_ID, pid, 1, 0x0001, c.port, c.serial});
            }
        } else {
            list.push_back(d.other);
        }
    }
    return list;
}

OpenResult SimBus::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    ApplyDueLocked();
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const Device& d = m_devices[i];
        // Matches a receiver's second interface by its derived path; such a connection is marked
        // silent below.
        const bool second =
            d.isReceiver && d.receiver.config.silentSecondInterface && SecondPath(d.receiver.path) == path;
        if (!d.present || ((d.isReceiver ? d.receiver.path : d.other.path) != path && !second)) {
            continue;
        }
        uint64_t instance = 0;
        if (d.isReceiver) {
            const ReceiverConfig& c = d.receiver.config;
            // Denied while the flag is set, for permissionDeniedAfterArrival after each arrival
            // (e.g. 500ms after an arrival at 1000ms: denied until 1500ms), or while the predicate
            // holds; the second interface is refused the same way.
            if (c.permissionDenied || m_clock.Now() < d.receiver.arrivedAt + c.permissionDeniedAfterArrival ||
                (c.permissionDeniedWhile && c.permissionDeniedWhile())) {
                return {nullptr, OpenError::PermissionDenied};
            }
            // The instance at open time ties the connection to this arrival; once the receiver
            // leaves, the connection stays gone even after it returns.
            instance = d.receiver.instance;
        }
        // Ids start at 1 and are never reused, so a closed id finds no entry.
        const uint64_t id = m_nextConnection++;
        m_connections[id] = Connection{i, instance, {}};
        m_connections[id].silent = second;
        return {std::make_unique<SimConnection>(*this, id), OpenError::None};
    }
    // No present device has the path, which includes a receiver that left or came back under a new
    // path.
    return {nullptr, OpenError::NotFound};
}

void SimBus::Close(uint64_t connection) {
    std::lock_guard lock(m_mutex);
    m_connections.erase(connection);
}

std::unique_ptr<DeviceMonitor> SimBus::CreateMonitor() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_monitorAvailable) {
            return nullptr;
        }
        if (m_monitorKind == MonitorKind::Events) {
            m_events.clear();  // what happened before the monitor existed is no event for it
            return std::make_unique<SimEventMonitor>(*this);
        }
    }
    return std::make_unique<RescanMonitor>([this] { return Enumerate(); }, RESCAN_POLL_INTERVAL);
}

bool SimBus::ConnectionGoneLocked(const Connection& c) const {
    const Device& d = m_devices[c.device];
    // A receiver that left and came back counts as gone too, because its instance changed; other
    // devices go by presence only.
    return !d.present || (d.isReceiver && d.receiver.instance != c.instance);
}

Clock::TimePoint SimBus::ReplyTimeLocked(size_t device, Clock::Duration extraDelay) const {
    auto t = m_clock.Now();
    // A zero frame skips the frame model, so replies are ready after processing and extraDelay
    // alone.
    if (m_timing.frame > Clock::Duration::zero()) {
        // The reply is ready at the second frame boundary after now; e.g. f=1000, phase=300 ticks,
        // now=2500: since=2200, nextFrame=3000, ready at 3000+1000+300=4300, then plus processing
        // and extraDelay. A now exactly on a boundary (2300) gives the same 4300.
        const auto f = m_timing.frame.count();
        const auto phase = m_devices[device].receiver.config.framePhase.count() % f;
        const auto since = t.time_since_epoch().count() - phase;
        const auto nextFrame = (since / f + 1) * f;  // the OUT report goes in the next frame
        // the IN report is collected in the one after
        t = Clock::TimePoint(Clock::Duration(nextFrame + f + phase));
    }
    return t + m_timing.processing + extraDelay;
}

bool SimBus::Write(uint64_t connection, std::span<const uint8_t> report) {
    std::lock_guard lock(m_mutex);
    ApplyDueLocked();
    auto it = m_connections.find(connection);
    // Fails for a closed or gone connection and for reports shorter than two bytes; nothing is
    // logged then.
    if (it == m_connections.end() || ConnectionGoneLocked(it->second) || report.size() < 2) {
        return false;
    }
    const size_t device = it->second.device;
    // Logged before the model sees the report, so the OUT record precedes any IN record it causes.
    if (m_recordWire) {
        m_wire.push_back({m_clock.Now(), Direction::Out, m_devices[device].receiver.path,
                          std::vector<uint8_t>(report.begin(), report.end())});
    }
    // Writes to other devices and to a silent second interface succeed without effect.
    if (m_devices[device].isReceiver && !it->second.silent) {
        HandlePacketLocked(device, report);
    }
    return true;
}

ReadOutcome SimBus::Read(uint64_t connection, std::span<uint8_t> report, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The deadline is on the bus's clock; with a VirtualClock the waits below advance it, so a
    // time-out costs no real time.
    const auto deadline = m_clock.Now() + std::chrono::duration_cast<Clock::Duration>(timeout);
    for (;;) {
        // Applied on every pass, because a wait may have moved the clock past scheduled arrivals
        // and removals.
        ApplyDueLocked();
        auto it = m_connections.find(connection);
        // The connection was closed; Close erased its entry.
        if (it == m_connections.end()) {
            return {ReadStatus::Gone, 0};
        }
        Connection& c = it->second;
        const auto now = m_clock.Now();
        // Reports already queued are still delivered after the device left, as hidraw does.
        if (!c.queue.empty() && c.queue.front().readyAt <= now) {
            PendingReport p = std::move(c.queue.front());
            c.queue.pop_front();
            // A reply longer than the buffer is cut to its size and a shorter one zero-padded; n
            // counts the reply bytes copied.
            const size_t n = std::min(report.size(), p.bytes.size());
            std::fill(report.begin(), report.end(), 0);
            std::memcpy(report.data(), p.bytes.data(), n);
            if (m_recordWire) {
                m_wire.push_back({now, Direction::In, m_devices[c.device].receiver.path, std::move(p.bytes)});
            }
            return {ReadStatus::Received, n};
        }
        // Gone only once the queue is empty; replies still waiting for their ready time are waited
        // for even after the device left.
        if (ConnectionGoneLocked(c) && c.queue.empty()) {
            return {ReadStatus::Gone, 0};
        }
        if (now >= deadline) {
            return {ReadStatus::TimedOut, 0};
        }
        // Sleep until the next thing that can change the answer: a queued report becoming ready, a scheduled
        // arrival or removal, or the deadline.
        auto wakeAt = deadline;
        if (!c.queue.empty()) {
            wakeAt = std::min(wakeAt, c.queue.front().readyAt);
        }
        for (const auto& s : m_schedule) {
            // max keeps an entry not later than now from setting a wake time in the past.
            wakeAt = std::min(wakeAt, std::max(s.at, now));
        }
        // Returns early on a notify of this connection's wakeup, such as a new reply or
        // WakeAllLocked after a schedule change, and loops to look again.
        m_clock.WaitUntil(wakeAt, lock, *c.wakeup);
    }
}

void SimBus::QueueReplyLocked(size_t device, Clock::Duration extraDelay, std::vector<uint8_t> report) {
    // All copies share one ready time, computed from this receiver's frame phase when the command
    // was handled.
    const auto readyAt = ReplyTimeLocked(device, extraDelay);
    const uint64_t instance = m_devices[device].receiver.instance;
    // hidraw hands every input report to each open file of the device.
    for (auto& [id, c] : m_connections) {
        // Only connections to this arrival that are not silent get the reply; a queue already
        // holding kQueueLimit reports drops it for that connection alone.
        if (c.device == device && c.instance == instance && !c.silent && c.queue.size() < kQueueLimit) {
            c.queue.push_back({readyAt, report});
            c.wakeup->notify_all();
        }
    }
}

void SimBus::HandlePacketLocked(size_t device, std::span<const uint8_t> report) {
    ReceiverState& r = m_devices[device].receiver;
    // The model updates r in place and returns the replies and a bus change.
    ModelResponse response = HandleReceiverReport(r, report, m_timing.prepareTime);
    for (ModelReply& reply : response.replies) {
        QueueReplyLocked(device, reply.extraDelay, std::move(reply.report));
    }
    switch (response.bus) {
        case BusChange::Stay:
            break;
        case BusChange::Leave:
            LeaveLocked(device);
            break;
        case BusChange::LeaveThenBoot:
            LeaveLocked(device);  // wakes every reader, which then sees the arrival scheduled here
            // Returns in boot mode reenumerateDelay after leaving, under a new path and instance;
            // a PullAt that fires before then keeps it away.
            m_schedule.push_back({m_clock.Now() + m_timing.reenumerateDelay,
                                  [this, device] { ArriveLocked(device, Mode::Boot); }});
            break;
        case BusChange::LeaveThenNormal: {
            // It leaves once its last answer has been collected.
            const auto lastDelay =
                response.replies.empty() ? Clock::Duration::zero() : response.replies.back().extraDelay;
            // With the defaults, a FINISH at 0.5ms and no extra delay: ready at 2ms, leaves at
            // 7ms, arrives in normal mode at 307ms.
            const auto leaveAt = ReplyTimeLocked(device, lastDelay) + m_timing.finishLeaveDelay;
            m_schedule.push_back({leaveAt, [this, device] { LeaveLocked(device); }});
            m_schedule.push_back({leaveAt + m_timing.reenumerateDelay,
                                  [this, device] { ArriveLocked(device, Mode::Normal); }});
            WakeAllLocked();  // readers sleeping past the new leave time must see it
            break;
        }
    }
}

}  // namespace vorlix::sim
