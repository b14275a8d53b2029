// Reply matching and data extraction: every exchange against a receiver whose input reports are the fuzz
// input.
#include <algorithm>
#include <cstring>
#include <vector>

#include "device/chid.h"
#include "protocol/boot_calls.h"
#include "protocol/update_protocol.h"

namespace {

using namespace vorlix;

// A bus with one receiver whose reads return successive 65-byte slices of the input, then time out. Time-outs
// move a virtual clock so that the longest waits cost nothing.
class InputBus final : public HidBus {
  public:
    InputBus(const uint8_t* data, size_t size, uint16_t productId)
        : m_data(data), m_size(size), m_pid(productId) {}

    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override {
        return std::vector<HidInterfaceInfo>{{"/fuzz/hidraw0", HID_VENDOR_ID, m_pid, 0, 0xFF00}};
    }
    OpenResult Open(const std::string&) override {
        return {std::make_unique<Connection>(*this), OpenError::None};
    }
    std::unique_ptr<DeviceMonitor> CreateMonitor() override { return nullptr; }
    Clock& GetClock() override { return m_clock; }

  private:
    class Connection final : public HidConnection {
      public:
        explicit Connection(InputBus& bus) : m_bus(bus) {}
        bool Write(std::span<const uint8_t> report) override { return !report.empty(); }
        ReadOutcome Read(std::span<uint8_t> report, std::chrono::milliseconds timeout) override {
            if (m_bus.m_at >= m_bus.m_size) {
                m_bus.m_clock.SleepFor(timeout);
                return {ReadStatus::TimedOut, 0};
            }
            const size_t n = std::min({report.size(), INPUT_REPORT_SIZE, m_bus.m_size - m_bus.m_at});
            std::fill(report.begin(), report.end(), 0);
            std::memcpy(report.data(), m_bus.m_data + m_bus.m_at, n);
            m_bus.m_at += n;
            return {ReadStatus::Received, n};
        }

      private:
        InputBus& m_bus;
    };

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    uint16_t m_pid;
    VirtualClock m_clock;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint16_t pid : {HID_PID_NORMAL, HID_PID_BOOT}) {
        InputBus bus(data, size, pid);
        CHid hid(bus);
        UpdateProtocol p(hid);
        if (!hid.CheckDevice() || !hid.OpenDevice()) {
            return 0;
        }
        // Every typed call over whatever the input makes of the replies.
        BootCalls calls(p);
        ReceiverInfo info;
        uint16_t type = 0;
        (void)QueryInfo(p, info);
        (void)QueryType(p, type);
        (void)calls.Begin();
        (void)calls.Prepare(100);
        const uint8_t chunk[46] = {};
        (void)calls.WriteChunk({chunk, 0, 100});
        (void)calls.End();
        (void)calls.Verify({.regionLength = 20});
        (void)calls.Finish();
    }
    return 0;
}
