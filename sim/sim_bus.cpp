#include "sim/sim_bus.h"

#include <algorithm>
#include <cstring>

#include "device/chid.h"
#include "device/rescan_monitor.h"
#include "protocol/crc16.h"
#include "protocol/le.h"
#include "protocol/update_packet.h"

namespace vorlix::sim {

namespace {

constexpr size_t kQueueLimit = 64;                // hidraw keeps 64 reports per open file
constexpr uint32_t kFlashCapacity = 64u << 20;    // the simulated receiver's flash
constexpr uint32_t kMaxVerifyRegion = 64u << 10;  // longest VERIFY region it answers
constexpr uint8_t kNormalOutputId = 0x81;
constexpr uint8_t kNormalInputId = 0x02;

class SimConnection final : public HidConnection {
  public:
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

}  // namespace

const char* FaultName(FaultKind kind) {
    switch (kind) {
        case FaultKind::NoReply:
            return "no reply";
        case FaultKind::WrongEcho:
            return "wrong echo";
        case FaultKind::WrongLead:
            return "wrong lead";
        case FaultKind::WrongKind:
            return "wrong kind";
        case FaultKind::WrongClass:
            return "wrong class";
        case FaultKind::StaleReply:
            return "stale reply";
        case FaultKind::Disconnect:
            return "disconnect";
        case FaultKind::CrcMismatch:
            return "CRC mismatch";
        case FaultKind::Slow:
            return "slow answer";
    }
    return "?";
}

std::vector<uint8_t> ReceiverState::WrittenImage() const {
    const size_t from = std::min<size_t>(startOffset, flash.size());
    const size_t to = std::min<size_t>(size_t{startOffset} + preparedLength, flash.size());
    return {flash.begin() + static_cast<std::ptrdiff_t>(from),
            flash.begin() + static_cast<std::ptrdiff_t>(to)};
}

size_t ReceiverState::CountReceived(uint16_t command) const {
    return static_cast<size_t>(
        std::count_if(received.begin(), received.end(), [&](const auto& c) { return c.command == command; }));
}

SimBus::SimBus(Clock& clock, SimTiming timing)
    : m_clock(clock), m_virtual(dynamic_cast<VirtualClock*>(&clock) != nullptr), m_timing(timing) {}

SimBus::~SimBus() = default;

std::string SimBus::NextPathLocked() {
    return "/sim/hidraw" + std::to_string(m_nextNode++);
}

size_t SimBus::AddReceiver(ReceiverConfig config) {
    std::lock_guard lock(m_mutex);
    Device d;
    d.isReceiver = true;
    d.receiver.config = std::move(config);
    d.receiver.version = d.receiver.config.version;
    m_devices.push_back(std::move(d));
    const size_t index = m_devices.size() - 1;
    ArriveLocked(index, m_devices[index].receiver.config.startMode);
    return index;
}

void SimBus::AddOtherDevice(uint16_t vendorId, uint16_t productId) {
    std::lock_guard lock(m_mutex);
    Device d;
    d.other = {NextPathLocked(), vendorId, productId, 0, 0x0001};
    m_devices.push_back(std::move(d));
}

void SimBus::ArriveLocked(size_t device, Mode mode) {
    ReceiverState& r = m_devices[device].receiver;
    r.mode = mode;
    r.present = true;
    r.instance = m_nextInstance++;
    r.path = NextPathLocked();
    r.arrivedAt = m_clock.Now();
    m_devices[device].present = true;
    m_changed.notify_all();
}

void SimBus::LeaveLocked(size_t device) {
    m_devices[device].present = false;
    m_devices[device].receiver.present = false;
    m_changed.notify_all();
}

void SimBus::Unplug(size_t receiver) {
    std::lock_guard lock(m_mutex);
    LeaveLocked(receiver);
}

void SimBus::Replug(size_t receiver) {
    std::lock_guard lock(m_mutex);
    ArriveLocked(receiver, m_devices[receiver].receiver.mode);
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
}

ReceiverState SimBus::Receiver(size_t receiver) const {
    std::lock_guard lock(m_mutex);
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
    const auto now = m_clock.Now();
    // Actions may schedule more; run until nothing due is left, earliest first.
    for (;;) {
        auto due = std::min_element(m_schedule.begin(), m_schedule.end(),
                                    [](const Scheduled& a, const Scheduled& b) { return a.at < b.at; });
        if (due == m_schedule.end() || due->at > now) {
            return;
        }
        auto action = std::move(due->action);
        m_schedule.erase(due);
        action();
    }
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
            const auto pid = d.receiver.mode == Mode::Normal ? HID_PID_NORMAL : HID_PID_BOOT;
            list.push_back({d.receiver.path, HID_VENDOR_ID, pid, 0, 0xFF00});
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
        if (!d.present || (d.isReceiver ? d.receiver.path : d.other.path) != path) {
            continue;
        }
        uint64_t instance = 0;
        if (d.isReceiver) {
            const ReceiverConfig& c = d.receiver.config;
            if (c.permissionDenied || m_clock.Now() < d.receiver.arrivedAt + c.permissionDeniedAfterArrival) {
                return {nullptr, OpenError::PermissionDenied};
            }
            instance = d.receiver.instance;
        }
        const uint64_t id = m_nextConnection++;
        m_connections[id] = Connection{i, instance, {}};
        return {std::make_unique<SimConnection>(*this, id), OpenError::None};
    }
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
    }
    return std::make_unique<RescanMonitor>([this] { return Enumerate(); }, std::chrono::milliseconds(250));
}

bool SimBus::ConnectionGoneLocked(const Connection& c) const {
    const Device& d = m_devices[c.device];
    return !d.present || (d.isReceiver && d.receiver.instance != c.instance);
}

Clock::TimePoint SimBus::ReplyTimeLocked(Clock::Duration extraDelay) const {
    auto t = m_clock.Now();
    if (m_timing.frame > Clock::Duration::zero()) {
        const auto f = m_timing.frame.count();
        const auto since = t.time_since_epoch().count();
        const auto nextFrame = (since / f + 1) * f;            // the OUT report goes in the next frame
        t = Clock::TimePoint(Clock::Duration(nextFrame + f));  // the IN report is collected in the one after
    }
    return t + m_timing.processing + extraDelay;
}

bool SimBus::Write(uint64_t connection, std::span<const uint8_t> report) {
    std::lock_guard lock(m_mutex);
    ApplyDueLocked();
    auto it = m_connections.find(connection);
    if (it == m_connections.end() || ConnectionGoneLocked(it->second) || report.size() < 2) {
        return false;
    }
    const size_t device = it->second.device;
    if (m_recordWire) {
        m_wire.push_back({m_clock.Now(), Direction::Out, m_devices[device].receiver.path,
                          std::vector<uint8_t>(report.begin(), report.end())});
    }
    if (m_devices[device].isReceiver) {
        HandlePacketLocked(device, report);
    }
    return true;
}

ReadOutcome SimBus::Read(uint64_t connection, std::span<uint8_t> report, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const auto deadline = m_clock.Now() + std::chrono::duration_cast<Clock::Duration>(timeout);
    for (;;) {
        ApplyDueLocked();
        auto it = m_connections.find(connection);
        if (it == m_connections.end()) {
            return {ReadStatus::Gone, 0};
        }
        Connection& c = it->second;
        const auto now = m_clock.Now();
        // Reports already queued are still delivered after the device left, as hidraw does.
        if (!c.queue.empty() && c.queue.front().readyAt <= now) {
            PendingReport p = std::move(c.queue.front());
            c.queue.pop_front();
            const size_t n = std::min(report.size(), p.bytes.size());
            std::fill(report.begin(), report.end(), 0);
            std::memcpy(report.data(), p.bytes.data(), n);
            if (m_recordWire) {
                m_wire.push_back({now, Direction::In, m_devices[c.device].receiver.path, std::move(p.bytes)});
            }
            return {ReadStatus::Received, n};
        }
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
            wakeAt = std::min(wakeAt, std::max(s.at, now));
        }
        if (m_virtual) {
            static_cast<VirtualClock&>(m_clock).AdvanceTo(wakeAt);
        } else {
            m_changed.wait_for(lock, wakeAt - now);
        }
    }
}

const Fault* SimBus::FaultForLocked(ReceiverState& r, uint16_t command) {
    const uint32_t occurrence = r.occurrences[command]++;
    for (const Fault& f : r.config.faults) {
        if (f.command != command) {
            continue;
        }
        if (f.occurrence < 0) {
            return &f;
        }
        const auto first = static_cast<uint32_t>(f.occurrence);
        if (occurrence >= first && (f.count < 0 || occurrence < first + static_cast<uint32_t>(f.count))) {
            return &f;
        }
    }
    return nullptr;
}

std::vector<uint8_t> SimBus::BuildReplyLocked(ReceiverState& r, uint16_t command,
                                              std::span<const uint8_t> data, const Fault* fault) const {
    const bool normal = r.mode == Mode::Normal;
    // Windows form: report ID first. Normal mode's replies are numbered report 0x02, and that ID is the reply
    // record's lead byte; boot mode's are unnumbered, so the record follows an ID byte of 0.
    std::vector<uint8_t> report(INPUT_REPORT_SIZE, 0);
    uint8_t* rec = normal ? report.data() : report.data() + 1;
    rec[0] = normal ? kNormalInputId : REPLY_LEAD_BOOT;
    rec[1] = normal ? PKT_KIND_NORMAL : PKT_KIND_BOOT;
    PutLe16(&rec[2], normal ? REPLY_CLASS_NORMAL : REPLY_CLASS_BOOT);
    PutLe16(&rec[4], command);
    if (!data.empty()) {
        std::memcpy(&rec[REPLY_DATA_OFFSET], data.data(), std::min<size_t>(data.size(), MAX_DATA));
    }
    if (fault) {
        switch (fault->kind) {
            case FaultKind::WrongEcho:
                PutLe16(&rec[4], static_cast<uint16_t>(command + 1));
                break;
            case FaultKind::WrongLead:
                rec[0] ^= 0x01;  // in normal mode this is the report ID itself
                break;
            case FaultKind::WrongKind:
                rec[1] ^= 0x01;
                break;
            case FaultKind::WrongClass:
                rec[2] ^= 0x01;
                break;
            default:
                break;
        }
    }
    return report;
}

void SimBus::QueueReplyLocked(size_t device, Clock::Duration extraDelay, std::vector<uint8_t> report) {
    const auto readyAt = ReplyTimeLocked(extraDelay);
    const uint64_t instance = m_devices[device].receiver.instance;
    // hidraw hands every input report to each open file of the device.
    for (auto& [id, c] : m_connections) {
        if (c.device == device && c.instance == instance && c.queue.size() < kQueueLimit) {
            c.queue.push_back({readyAt, report});
        }
    }
    m_lastReply[device] = std::move(report);
    m_changed.notify_all();
}

void SimBus::HandlePacketLocked(size_t device, std::span<const uint8_t> report) {
    ReceiverState& r = m_devices[device].receiver;
    // What reaches the receiver: in normal mode the numbered output report 0x81 with its ID; in boot mode the
    // unnumbered report, whose leading 0 the system drops. Reports of the other framing are not its own.
    std::array<uint8_t, PACKET_SIZE> packet{};
    const bool normal = r.mode == Mode::Normal;
    if (normal) {
        if (report[0] != kNormalOutputId) {
            return;
        }
        std::memcpy(packet.data(), report.data() + 1, std::min<size_t>(report.size() - 1, PACKET_SIZE));
    } else {
        if (report[0] != 0x00) {
            return;
        }
        std::memcpy(packet.data(), report.data() + 1, std::min<size_t>(report.size() - 1, PACKET_SIZE));
    }
    if (packet[0] != (normal ? PKT_KIND_NORMAL : PKT_KIND_BOOT)) {
        return;
    }
    const uint16_t command = GetLe16(&packet[1]);
    const uint32_t plainLength = GetLe32(&packet[5]);
    const uint16_t crcLength = GetLe16(&packet[5]);
    const uint16_t crc = GetLe16(&packet[7]);
    const uint32_t total = GetLe32(&packet[9]);
    const uint32_t offset = GetLe32(&packet[13]);
    const uint8_t* data = &packet[PACKET_HEADER_SIZE];
    const bool crcForm = command == CMD_PREPARE || command == CMD_WRITE;
    r.received.push_back({r.mode, command, offset, total, crcForm ? crcLength : plainLength});

    const Fault* fault = FaultForLocked(r, command);
    if (fault && fault->kind == FaultKind::Disconnect) {
        LeaveLocked(device);
        return;
    }
    if (fault && fault->kind == FaultKind::NoReply) {
        return;
    }
    Clock::Duration delay = fault && fault->kind == FaultKind::Slow ? fault->delay : Clock::Duration::zero();
    if (fault && fault->kind == FaultKind::StaleReply) {
        auto last = m_lastReply.find(device);
        std::vector<uint8_t> stale =
            last != m_lastReply.end() ? last->second : BuildReplyLocked(r, 0xFFFF, {}, nullptr);
        QueueReplyLocked(device, delay, std::move(stale));
    }
    auto reply = [&](std::span<const uint8_t> replyData) {
        QueueReplyLocked(device, delay, BuildReplyLocked(r, command, replyData, fault));
    };

    std::array<uint8_t, MAX_DATA> out{};
    if (normal) {
        switch (command) {
            case CMD_GET_INFO:
                PutLe16(&out[0], r.config.deviceType);
                PutLe32(&out[4], r.version);
                reply(std::span(out).first(8));
                return;
            case CMD_ENTER_BOOT:
                // Leaves at once and comes back as the boot loader.
                LeaveLocked(device);
                m_schedule.push_back({m_clock.Now() + m_timing.reenumerateDelay,
                                      [this, device] { ArriveLocked(device, Mode::Boot); }});
                return;
            default:
                return;  // not a normal-mode command: no answer
        }
    }
    switch (command) {
        case CMD_GET_TYPE:
            PutLe16(&out[0], r.config.deviceType);
            reply(std::span(out).first(2));
            return;
        case CMD_BEGIN:
            r.startOffset = r.config.beginStartOffset;
            r.prepared = false;
            r.finished = false;
            PutLe32(&out[0], r.startOffset);
            PutLe32(&out[4], kFlashCapacity);
            reply(std::span(out).first(16));
            return;
        case CMD_PREPARE: {
            if (crc != Crc16(data, crcLength) || size_t{r.startOffset} + total > kFlashCapacity) {
                ++r.crcErrors;
                return;
            }
            r.preparedLength = total;
            r.prepared = true;
            // Erased flash reads as 0 here.
            r.flash.assign(size_t{r.startOffset} + total, 0x00);
            delay += m_timing.prepareTime;
            reply({});
            return;
        }
        case CMD_WRITE: {
            const size_t n = std::min<size_t>(crcLength, MAX_DATA);
            const size_t at = size_t{r.startOffset} + offset;
            if (!r.prepared || crc != Crc16(data, static_cast<int32_t>(n)) || at + n > r.flash.size()) {
                ++r.crcErrors;
                return;  // not acknowledged
            }
            std::memcpy(r.flash.data() + at, data, n);
            reply({});
            return;
        }
        case CMD_END:
            reply({});
            return;
        case CMD_VERIFY: {
            const uint32_t regionStart = GetLe32(&data[0]);
            const uint32_t regionLength = GetLe32(&data[4]);
            const uint32_t hostSum = GetLe32(&data[12]);
            const uint32_t sumLength = GetLe32(&data[16]);
            if (regionLength > kMaxVerifyRegion) {
                return;  // not a request this receiver can serve: no answer
            }
            // Its own word sum over what it holds of the image; a length beyond that cannot match.
            const size_t held = r.flash.size() > r.startOffset ? r.flash.size() - r.startOffset : 0;
            bool sumMatches = sumLength <= held;
            if (sumMatches) {
                uint32_t sum = 0;
                for (size_t i = 0; i + 4 <= sumLength; i += 4) {
                    sum += GetLe32(&r.flash[r.startOffset + i]);
                }
                sumMatches = sum == hostSum;
            }
            // The CRC covers regionLength bytes from the region start; flash behind the image reads as 0.
            std::vector<uint8_t> region(regionLength, 0);
            for (size_t i = 0; i < region.size(); ++i) {
                const size_t at = size_t{r.startOffset} + regionStart + i;
                region[i] = at < r.flash.size() ? r.flash[at] : 0;
            }
            uint16_t deviceCrc = Crc16(region);
            // A word sum that disagrees with the host's shows as a CRC the host cannot match.
            if (!sumMatches || (fault && fault->kind == FaultKind::CrcMismatch)) {
                deviceCrc ^= 0xFFFF;
            }
            PutLe16(&out[0], deviceCrc);
            reply(std::span(out).first(2));
            return;
        }
        case CMD_FINISH: {
            reply({});
            r.finished = true;
            if (r.config.versionAfterFinish) {
                r.version = *r.config.versionAfterFinish;
            }
            const auto leaveAt = ReplyTimeLocked(delay) + m_timing.finishLeaveDelay;
            m_schedule.push_back({leaveAt, [this, device] { LeaveLocked(device); }});
            m_schedule.push_back({leaveAt + m_timing.reenumerateDelay,
                                  [this, device] { ArriveLocked(device, Mode::Normal); }});
            return;
        }
        default:
            return;
    }
}

}  // namespace vorlix::sim
