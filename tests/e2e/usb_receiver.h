#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/receiver_model.h"
#include "sim/sim_receiver.h"

struct usbredirparser;

namespace vorlix::e2e {

using SteadyTime = std::chrono::steady_clock::time_point;

// Timings of the emulated receiver's presence on the bus, as the simulated one has them.
struct UsbTiming {
    std::chrono::milliseconds prepareTime{20};
    std::chrono::milliseconds reenumerateDelay{300};
    std::chrono::milliseconds finishLeaveDelay{5};
};

// The receiver as a full-speed USB HID device, spoken over usbredir as its "host" end (QEMU's usb-redir
// device is the other end). One HID interface with interrupt IN 0x81 and OUT 0x01, 64-byte packets, 1 ms
// interval; normal mode (0x3109) uses numbered reports (output 0x81, input 0x02), boot mode (0x3208)
// unnumbered ones. The device side of the commands is the shared receiver model, fault knobs included.
//
// Single-threaded: the owner polls Fd() and calls Pump() when it is readable or Deadline() has passed.
class UsbReceiver {
  public:
    UsbReceiver(int fd, sim::ReceiverConfig config, UsbTiming timing = {});
    ~UsbReceiver();
    UsbReceiver(const UsbReceiver&) = delete;
    UsbReceiver& operator=(const UsbReceiver&) = delete;

    int Fd() const { return m_fd; }
    bool WantsWrite() const;
    // The next time Pump has timed work to do (a delayed reply, a re-enumeration step).
    std::optional<SteadyTime> Deadline() const;
    // Reads what arrived, runs what is due and writes what is queued. False once the connection has failed.
    bool Pump(bool readable);

    const sim::ReceiverState& State() const { return m_state; }
    // Arrival times of every WRITE command, for the per-chunk time through the whole stack.
    const std::vector<SteadyTime>& WriteTimes() const { return m_writeTimes; }
    const std::string& Error() const { return m_error; }

    // usbredir callbacks.
    void OnHello();
    void OnControl(uint64_t id, const void* header, const uint8_t* data, int length);
    void OnInterrupt(uint64_t id, const void* header, const uint8_t* data, int length);
    void OnStartInterrupt(uint64_t id, uint8_t endpoint);
    void OnStopInterrupt(uint64_t id, uint8_t endpoint);
    void OnSetConfiguration(uint64_t id, uint8_t configuration);
    void OnGetConfiguration(uint64_t id);
    void OnSetAltSetting(uint64_t id, uint8_t interface, uint8_t alt);
    void OnGetAltSetting(uint64_t id, uint8_t interface);
    void OnDisconnectAck();
    int ReadSocket(uint8_t* data, int count);
    int WriteSocket(const uint8_t* data, int count);

  private:
    enum class Link { WaitingForHello, Connected, Disconnecting, Away, Gone };
    struct Timed {
        SteadyTime at;
        std::vector<uint8_t> report;  // report ID first
    };

    void Connect();
    void Disconnect(std::optional<sim::Mode> comeBackIn);
    void RunDue(SteadyTime now);
    void SendInputReport(const std::vector<uint8_t>& report);
    void FlushInputQueue();
    std::vector<uint8_t> DescriptorFor(uint16_t value, uint16_t index, uint8_t requestType) const;

    int m_fd;
    usbredirparser* m_parser = nullptr;
    sim::ReceiverState m_state;
    UsbTiming m_timing;
    Link m_link = Link::WaitingForHello;
    bool m_receiving = false;  // between start_ and stop_interrupt_receiving of EP 0x81
    uint8_t m_configuration = 0;
    std::deque<std::vector<uint8_t>> m_fifo;  // input reports ready to go, held while IN is not polled
    std::vector<Timed> m_pending;             // input reports not ready yet
    std::optional<SteadyTime> m_leaveAt;      // after FINISH: when to leave
    std::optional<SteadyTime> m_arriveAt;     // when to come back
    std::optional<sim::Mode> m_comeBackIn;
    bool m_ackSeen = false;
    uint64_t m_nextInId = 1;
    std::vector<SteadyTime> m_writeTimes;
    std::string m_error;
};

}  // namespace vorlix::e2e
