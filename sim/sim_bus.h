#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device/hid_bus.h"
#include "sim/sim_receiver.h"

namespace vorlix::sim {

// The timing of the simulated bus and receiver. The USB frame model: an OUT report leaves at the next frame
// start, the receiver answers within that frame, and the IN report is collected at the following frame start.
struct SimTiming {
    Clock::Duration frame = 1ms;               // full-speed USB frame; 0 makes replies immediate
    Clock::Duration processing = 0us;          // receiver's time per command besides PREPARE
    Clock::Duration prepareTime = 20ms;        // erase time before the PREPARE answer
    Clock::Duration reenumerateDelay = 300ms;  // from leaving the bus to coming back in the other mode
    Clock::Duration finishLeaveDelay = 5ms;    // from the FINISH answer to leaving the bus
};

enum class Direction { Out, In };

// One report as it crossed the bus, in the form of the HidBus interface (report ID first).
struct WireRecord {
    Clock::TimePoint time;
    Direction direction;
    std::string path;
    std::vector<uint8_t> bytes;
};

// A HID bus with simulated receivers and, optionally, other HID devices on it. Thread-safe. Time is the clock
// it is given: a VirtualClock in tests (a read that waits advances it), the steady clock for the demo.
class SimBus final : public HidBus {
  public:
    explicit SimBus(Clock& clock, SimTiming timing = {});
    ~SimBus() override;

    // Plugs in a receiver; returns its index for the accessors below.
    size_t AddReceiver(ReceiverConfig config);
    // Plugs in some other HID device, which never answers.
    void AddOtherDevice(uint16_t vendorId, uint16_t productId);
    // Unplugs a receiver / plugs it back in, in the mode it was in.
    void Unplug(size_t receiver);
    void Replug(size_t receiver);
    // The same over time, on the bus's clock: a receiver that is plugged in first at `at`; a plug pulled at
    // `at`; and one put back at `at`, after `change` (new faults, another version) was made to it meanwhile.
    size_t AddReceiverAt(ReceiverConfig config, Clock::TimePoint at);
    void UnplugAt(size_t receiver, Clock::TimePoint at);
    // A plug pulled for good at `at`: it leaves the bus if it is on it, and what would bring it back (its own
    // return after a mode change, a replug) no longer does.
    void PullAt(size_t receiver, Clock::TimePoint at);
    void ReplugAt(size_t receiver, Clock::TimePoint at, std::function<void(ReceiverState&)> change = {});
    void SetFaults(size_t receiver, std::vector<Fault> faults);
    // Whether opening the receiver fails with "permission denied" (a udev rule missing or installed).
    void SetPermissionDenied(size_t receiver, bool denied);
    // What `udevadm trigger --action=add` does: an arrival event for a receiver that is present already,
    // which only the event monitor hears (enumeration sees no change).
    void Trigger(size_t receiver);
    void SetMonitorAvailable(bool available);
    // The kind of monitor CreateMonitor gives: rescans that compare enumerations (as without a udev daemon,
    // the default), or the events the bus announces (as the udev monitor delivers them).
    enum class MonitorKind { Rescan, Events };
    void SetMonitorKind(MonitorKind kind);
    // For the event monitor: the events announced since the last call, after the due arrivals and removals.
    std::vector<DeviceEvent> TakeEvents();
    // Whether the bus keeps its log of reports (Wire) and each receiver its log of commands (received); tests
    // read them, long runs that nobody inspects turn them off.
    void SetRecordWire(bool record);

    // Snapshot of a receiver's state.
    ReceiverState Receiver(size_t receiver) const;
    std::vector<WireRecord> Wire() const;
    void ClearWire();
    // Brings the scheduled arrivals and removals up to the clock's time.
    void Settle();

    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
    OpenResult Open(const std::string& path) override;
    std::unique_ptr<DeviceMonitor> CreateMonitor() override;
    Clock& GetClock() override { return m_clock; }
    // The simulated machine's ports are those its receivers are (or were, or will be) plugged into.
    std::optional<bool> PortExists(const std::string& port) override;

    // Used by connections.
    bool Write(uint64_t connection, std::span<const uint8_t> report);
    ReadOutcome Read(uint64_t connection, std::span<uint8_t> report, std::chrono::milliseconds timeout);
    void Close(uint64_t connection);

  private:
    struct Device {
        bool isReceiver = false;
        ReceiverState receiver;  // for receivers
        HidInterfaceInfo other;  // for other devices
        bool present = true;
        bool pulled = false;  // for good: never arrives again
    };
    struct PendingReport {
        Clock::TimePoint readyAt;
        std::vector<uint8_t> bytes;  // report ID first
    };
    struct Connection {
        size_t device;
        uint64_t instance;
        std::deque<PendingReport> queue;
        bool silent = false;  // to a receiver's second interface, which answers nothing
        // Wakes a read on this connection alone, so that a reply for one receiver does not wake the readers
        // of every other one.
        std::unique_ptr<std::condition_variable> wakeup = std::make_unique<std::condition_variable>();
    };
    struct Scheduled {
        Clock::TimePoint at;
        std::function<void()> action;
    };

    size_t AddReceiverLocked(ReceiverConfig config);  // not present yet
    void ApplyDueLocked();
    void WakeAllLocked();
    void ArriveLocked(size_t device, Mode mode);
    void AnnounceLocked(DeviceEvent event);
    void LeaveLocked(size_t device);
    bool ConnectionGoneLocked(const Connection& c) const;
    void HandlePacketLocked(size_t device, std::span<const uint8_t> report);
    void QueueReplyLocked(size_t device, Clock::Duration extraDelay, std::vector<uint8_t> report);
    Clock::TimePoint ReplyTimeLocked(size_t device, Clock::Duration extraDelay) const;
    std::string NextPathLocked();
    static std::string SecondPath(const std::string& path);

    Clock& m_clock;
    SimTiming m_timing;
    mutable std::mutex m_mutex;
    std::vector<Device> m_devices;
    std::map<uint64_t, Connection> m_connections;
    uint64_t m_nextConnection = 1;
    uint64_t m_nextInstance = 1;
    unsigned m_nextNode = 0;
    unsigned m_receiverPorts = 0;
    std::vector<Scheduled> m_schedule;
    std::vector<WireRecord> m_wire;
    bool m_recordWire = true;
    bool m_monitorAvailable = true;
    MonitorKind m_monitorKind = MonitorKind::Rescan;
    std::vector<DeviceEvent> m_events;
};

}  // namespace vorlix::sim
