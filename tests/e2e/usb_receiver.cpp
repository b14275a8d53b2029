/*
 * Emulates a full-speed USB HID receiver over a usbredir socket, playing the usbredir host end.
 * The constructor routes every parser callback to a member handler, and the owner drives
 * everything through Pump, which reads, runs timed work, then writes. A hello triggers Connect,
 * which announces the interface, the endpoints and the device. Control requests are answered from
 * DescriptorFor, and OUT interrupt packets go through the shared receiver model. The model's
 * replies wait in m_pending until due, then sit in m_fifo until the guest polls IN. Disconnect,
 * the disconnect ack and RunDue together carry out re-enumeration in a new mode.
 */
#include "tests/e2e/usb_receiver.h"

#include <fcntl.h>
#include <unistd.h>
#include <usbredirparser.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "device/chid.h"
#include "protocol/update_packet.h"
#include "tests/e2e/report_descriptors.h"

namespace vorlix::e2e {

namespace {

constexpr uint8_t kInEndpoint = 0x81;
constexpr uint8_t kOutEndpoint = 0x01;
constexpr uint16_t kMaxPacket = 64;
// Cap on reports held for the IN endpoint; RunDue drops due reports once the FIFO holds this many.
constexpr size_t kFifoLimit = 64;

// Endpoint slot in usbredir's ep_info arrays: OUT endpoints 0-15, IN endpoints 16-31.
constexpr int Slot(uint8_t endpoint) {
    // Example: 0x81 gives 1 | 0x10 = 17 and 0x01 gives 1, so both interrupt endpoints share number
    // 1 but land in distinct slots.
    return (endpoint & 0x0F) | ((endpoint & 0x80) >> 3);
}

// Builds a USB string descriptor: length byte, type 0x03, then each byte of the text as a UTF-16LE
// unit with a zero high byte. For "Vorlix" the length is 2 + 6*2 = 14, patched into byte 0 once
// the size is known.
std::vector<uint8_t> StringDescriptor(const char* text) {
    std::vector<uint8_t> d{0, 0x03};
    for (const char* c = text; *c; ++c) {
        d.push_back(static_cast<uint8_t>(*c));
        d.push_back(0);
    }
    d[0] = static_cast<uint8_t>(d.size());
    return d;
}

UsbReceiver* Self(void* priv) {
    return static_cast<UsbReceiver*>(priv);
}

void Log(void* priv, int level, const char* msg) {
    // In usbredir lower levels are more severe, so only warnings and errors reach stderr.
    if (level <= usbredirparser_warning) {
        std::fprintf(stderr, "usbredir: %s\n", msg);
    }
    (void)priv;
}

}  // namespace

// The model state takes the config, and version and mode start from it; mode can later change on
// re-enumeration.
UsbReceiver::UsbReceiver(int fd, sim::ReceiverConfig config, UsbTiming timing) : m_fd(fd), m_timing(timing) {
    m_state.config = std::move(config);
    m_state.version = m_state.config.version;
    m_state.mode = m_state.config.startMode;
    // The parser reads until the socket has nothing more: it must not block there.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);

    m_parser = usbredirparser_create();
    m_parser->priv = this;
    m_parser->log_func = Log;
    // Both socket hooks return 0 when the socket would block, so the parser stops for now and
    // resumes on the next Pump.
    m_parser->read_func = [](void* p, uint8_t* d, int n) { return Self(p)->ReadSocket(d, n); };
    m_parser->write_func = [](void* p, uint8_t* d, int n) { return Self(p)->WriteSocket(d, n); };
    m_parser->hello_func = [](void* p, usb_redir_hello_header*) { Self(p)->OnHello(); };
    // Resets from the other end are accepted and ignored; device state is left as it is.
    m_parser->reset_func = [](void*) {};
    m_parser->control_packet_func = [](void* p, uint64_t id, usb_redir_control_packet_header* h, uint8_t* d,
                                       int n) {
        Self(p)->OnControl(id, h, d, n);
        // The packet buffer is freed right after the handler returns, so handlers must copy
        // anything they keep from it.
        usbredirparser_free_packet_data(Self(p)->m_parser, d);
    };
    m_parser->interrupt_packet_func = [](void* p, uint64_t id, usb_redir_interrupt_packet_header* h,
                                         uint8_t* d, int n) {
        Self(p)->OnInterrupt(id, h, d, n);
        usbredirparser_free_packet_data(Self(p)->m_parser, d);
    };
    m_parser->start_interrupt_receiving_func = [](void* p, uint64_t id,
                                                  usb_redir_start_interrupt_receiving_header* h) {
        Self(p)->OnStartInterrupt(id, h->endpoint);
    };
    m_parser->stop_interrupt_receiving_func = [](void* p, uint64_t id,
                                                 usb_redir_stop_interrupt_receiving_header* h) {
        Self(p)->OnStopInterrupt(id, h->endpoint);
    };
    m_parser->set_configuration_func = [](void* p, uint64_t id, usb_redir_set_configuration_header* h) {
        Self(p)->OnSetConfiguration(id, h->configuration);
    };
    m_parser->get_configuration_func = [](void* p, uint64_t id) { Self(p)->OnGetConfiguration(id); };
    m_parser->set_alt_setting_func = [](void* p, uint64_t id, usb_redir_set_alt_setting_header* h) {
        Self(p)->OnSetAltSetting(id, h->interface, h->alt);
    };
    m_parser->get_alt_setting_func = [](void* p, uint64_t id, usb_redir_get_alt_setting_header* h) {
        Self(p)->OnGetAltSetting(id, h->interface);
    };
    m_parser->device_disconnect_ack_func = [](void* p) { Self(p)->OnDisconnectAck(); };

    // QEMU's xHCI takes a redirected device only with all of these; without the bulk-length one it never
    // shows the device to the guest.
    uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_device_disconnect_ack,
                    usb_redir_cap_ep_info_max_packet_size, usb_redir_cap_64bits_ids,
                    usb_redir_cap_32bits_bulk_length}) {
        usbredirparser_caps_set_cap(caps, cap);
    }
    // Init comes last so every callback and capability is in place before the parser starts
    // talking.
    usbredirparser_init(m_parser, "vorlix-e2e", caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
}

UsbReceiver::~UsbReceiver() {
    usbredirparser_destroy(m_parser);
}

// Maps read results onto the parser's contract: bytes read, 0 for nothing yet, -1 for failure.
int UsbReceiver::ReadSocket(uint8_t* data, int count) {
    const ssize_t n = ::read(m_fd, data, static_cast<size_t>(count));
    if (n < 0) {
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    if (n == 0) {
        // Returning -1 makes usbredirparser_do_read report an I/O error, which Pump turns into a
        // failed connection.
        return -1;  // the peer closed the connection
    }
    return static_cast<int>(n);
}

// A 0 return on EAGAIN leaves the unsent bytes queued in the parser, so WantsWrite stays true for
// the next Pump.
int UsbReceiver::WriteSocket(const uint8_t* data, int count) {
    const ssize_t n = ::write(m_fd, data, static_cast<size_t>(count));
    if (n < 0) {
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    return static_cast<int>(n);
}

bool UsbReceiver::WantsWrite() const {
    return usbredirparser_has_data_to_write(m_parser) > 0;
}

// Earliest of all pending reply times, the scheduled leave and the scheduled return. The return
// time counts only once the ack is seen, because RunDue cannot reconnect before the ack moves the
// link to Away.
std::optional<SteadyTime> UsbReceiver::Deadline() const {
    std::optional<SteadyTime> next;
    auto consider = [&](std::optional<SteadyTime> t) {
        if (t && (!next || *t < *next)) {
            next = t;
        }
    };
    for (const Timed& t : m_pending) {
        consider(t.at);
    }
    consider(m_leaveAt);
    if (m_ackSeen) {
        consider(m_arriveAt);
    }
    return next;
}

bool UsbReceiver::Pump(bool readable) {
    // Reading first lets the callbacks queue replies and schedule work that RunDue and the write
    // below then handle in the same Pump.
    if (readable && usbredirparser_do_read(m_parser) == usbredirparser_read_io_error) {
        m_error = "usbredir connection closed";
        return false;
    }
    RunDue(std::chrono::steady_clock::now());
    if (WantsWrite() && usbredirparser_do_write(m_parser) == usbredirparser_write_io_error) {
        m_error = "usbredir write failed";
        return false;
    }
    return true;
}

void UsbReceiver::OnHello() {
    Connect();
}

// Sends interface info, endpoint info and the connect in that order, then resets per-enumeration
// state. Each call bumps the model's instance counter.
void UsbReceiver::Connect() {
    usb_redir_interface_info_header iface{};
    iface.interface_count = 1;
    iface.interface[0] = 0;
    iface.interface_class[0] = 0x03;  // HID, no boot protocol
    usbredirparser_send_interface_info(m_parser, &iface);

    usb_redir_ep_info_header ep{};
    // Every slot starts invalid; only the two EP0 control slots and the two interrupt endpoints
    // are declared.
    std::fill(std::begin(ep.type), std::end(ep.type), usb_redir_type_invalid);
    ep.type[Slot(0x00)] = usb_redir_type_control;
    ep.type[Slot(0x80)] = usb_redir_type_control;
    ep.max_packet_size[Slot(0x00)] = kMaxPacket;
    ep.max_packet_size[Slot(0x80)] = kMaxPacket;
    for (uint8_t e : {kInEndpoint, kOutEndpoint}) {
        ep.type[Slot(e)] = usb_redir_type_interrupt;
        ep.interval[Slot(e)] = 1;
        ep.interface[Slot(e)] = 0;
        ep.max_packet_size[Slot(e)] = kMaxPacket;
    }
    usbredirparser_send_ep_info(m_parser, &ep);

    usb_redir_device_connect_header connect{};
    connect.speed = usb_redir_speed_full;
    connect.vendor_id = HID_VENDOR_ID;
    // The product ID follows the current mode, so a re-enumeration in another mode shows up as a
    // different device.
    connect.product_id = m_state.mode == sim::Mode::Normal ? HID_PID_NORMAL : HID_PID_BOOT;
    connect.device_version_bcd = 0x0100;
    usbredirparser_send_device_connect(m_parser, &connect);

    m_state.present = true;
    ++m_state.instance;
    m_link = Link::Connected;
    m_receiving = false;
    m_configuration = 0;
    m_fifo.clear();
    // Replies scheduled for the previous appearance are discarded rather than delivered to the new
    // one.
    m_pending.clear();
}

// With a mode the device returns in it after reenumerateDelay; with nullopt it goes to Gone and
// never returns.
void UsbReceiver::Disconnect(std::optional<sim::Mode> comeBackIn) {
    usbredirparser_send_device_disconnect(m_parser);
    m_state.present = false;
    m_link = comeBackIn ? Link::Disconnecting : Link::Gone;
    m_receiving = false;
    m_fifo.clear();
    m_pending.clear();
    m_leaveAt.reset();
    m_ackSeen = false;
    m_comeBackIn = comeBackIn;
    m_arriveAt.reset();
    if (comeBackIn) {
        // The timer starts now, but RunDue also waits for the ack, so the effective gap is
        // whichever of the two comes later.
        m_arriveAt = std::chrono::steady_clock::now() + m_timing.reenumerateDelay;
    }
}

void UsbReceiver::OnDisconnectAck() {
    // A new device may be announced only once the old one is acknowledged gone.
    m_ackSeen = true;
    // In Gone the ack only sets the flag; the link stays Gone.
    if (m_link == Link::Disconnecting) {
        m_link = Link::Away;
    }
}

void UsbReceiver::RunDue(SteadyTime now) {
    // Replies whose time has come join the device's FIFO, in order.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Timed& a, const Timed& b) { return a.at < b.at; });
    while (!m_pending.empty() && m_pending.front().at <= now) {
        if (m_fifo.size() < kFifoLimit) {
            m_fifo.push_back(std::move(m_pending.front().report));
        }
        // Every due report leaves m_pending, even when the full FIFO drops it.
        m_pending.erase(m_pending.begin());
    }
    FlushInputQueue();
    if (m_leaveAt && *m_leaveAt <= now) {
        // Disconnect resets m_leaveAt, so a scheduled leave fires once and then schedules the
        // return in normal mode.
        Disconnect(sim::Mode::Normal);
    }
    if (m_link == Link::Away && m_arriveAt && *m_arriveAt <= now) {
        // m_comeBackIn is always set together with m_arriveAt in Disconnect, so it holds a mode
        // here.
        m_state.mode = *m_comeBackIn;
        m_arriveAt.reset();
        Connect();
    }
}

void UsbReceiver::FlushInputQueue() {
    // Reports wait in the FIFO while the link is down or the guest is not polling IN, and go out
    // in order once both hold.
    while (m_link == Link::Connected && m_receiving && !m_fifo.empty()) {
        SendInputReport(m_fifo.front());
        m_fifo.pop_front();
    }
}

// Model reports always start with a report ID. In boot mode the first byte is stripped: {0x00, a,
// b} goes out as {a, b} with length 2. Normal-mode reports keep their ID, and all are cut to 64
// bytes.
void UsbReceiver::SendInputReport(const std::vector<uint8_t>& report) {
    // On the wire a numbered report carries its ID and an unnumbered one carries none.
    const bool numbered = m_state.mode == sim::Mode::Normal;
    const uint8_t* from = report.data() + (numbered ? 0 : 1);
    std::vector<uint8_t> wire(from, from + std::min<size_t>(kMaxPacket, report.size() - (numbered ? 0 : 1)));
    usb_redir_interrupt_packet_header h{};
    h.endpoint = kInEndpoint;
    h.status = usb_redir_success;
    h.length = static_cast<uint16_t>(wire.size());
    // IN packets carry their own id sequence from 1, separate from the ids of the guest's
    // requests.
    usbredirparser_send_interrupt_packet(m_parser, m_nextInId++, &h, wire.data(),
                                         static_cast<int>(wire.size()));
}

// The high byte of value selects the descriptor type and the low byte its index. An empty result
// means the request is stalled.
std::vector<uint8_t> UsbReceiver::DescriptorFor(uint16_t value, uint16_t index, uint8_t requestType) const {
    const bool normal = m_state.mode == sim::Mode::Normal;
    const std::vector<uint8_t> report = ReportDescriptor(normal);
    const uint8_t type = static_cast<uint8_t>(value >> 8);
    const uint8_t which = static_cast<uint8_t>(value & 0xFF);
    const uint16_t pid = normal ? HID_PID_NORMAL : HID_PID_BOOT;
    // Only the report descriptor (0x22) of interface 0 is served to the interface; any other class
    // descriptor request stalls.
    if ((requestType & 0x1F) == 0x01) {  // to the interface: the HID class descriptors
        if (type == 0x22 && index == 0) {
            return report;
        }
        return {};
    }
    const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
    const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    switch (type) {
        case 0x01:
            // Device descriptor: USB 2.00, class left to the interface, 64-byte EP0, bcdDevice
            // 1.00, manufacturer string 1, product string 2, no serial, one configuration.
            return {18,
                    0x01,
                    0x00,
                    0x02,
                    0x00,
                    0x00,
                    0x00,
                    kMaxPacket,
                    lo(HID_VENDOR_ID),
                    hi(HID_VENDOR_ID),
                    lo(pid),
                    hi(pid),
                    0x00,
                    0x01,
                    1,
                    2,
                    0,
                    1};
        case 0x02: {
            const auto rl = static_cast<uint16_t>(report.size());
            // Total length 41 = 9 (configuration) + 9 (interface) + 9 (HID) + 7 + 7 (two
            // endpoints); the HID descriptor carries the live report descriptor length.
            return {9,    0x02,       41,
                    0,    1,          1,
                    0,    0x80,       50,  // configuration, bus powered
                    9,    0x04,       0,
                    0,    2,          0x03,
                    0x00, 0x00,       0,  // interface 0: HID, two endpoints
                    9,    0x21,       0x11,
                    0x01, 0,          1,
                    0x22, lo(rl),     hi(rl),  // HID 1.11, one report descriptor
                    7,    0x05,       kInEndpoint,
                    0x03, kMaxPacket, 0,
                    1,  // interrupt IN, 1 ms
                    7,    0x05,       kOutEndpoint,
                    0x03, kMaxPacket, 0,
                    1};  // interrupt OUT, 1 ms
        }
        case 0x03:
            switch (which) {
                case 0:
                    // String 0 lists the supported languages: only 0x0409, US English.
                    return {4, 0x03, 0x09, 0x04};
                case 1:
                    return StringDescriptor("Vorlix");
                case 2:
                    return StringDescriptor(normal ? "Vorlix 2.4G Receiver" : "Vorlix Receiver Boot");
                default:
                    return {};
            }
        default:
            return {};  // device qualifier and the rest: a full-speed-only device stalls them
    }
}

// Answers GET_DESCRIPTOR and GET_STATUS and accepts class SET_IDLE; every other control request
// stalls.
void UsbReceiver::OnControl(uint64_t id, const void* header, const uint8_t* data, int length) {
    (void)data;
    (void)length;
    usb_redir_control_packet_header h = *static_cast<const usb_redir_control_packet_header*>(header);
    std::vector<uint8_t> reply;
    bool ok = false;
    const bool in = (h.requesttype & 0x80) != 0;
    if (in && h.request == 0x06) {  // GET_DESCRIPTOR
        reply = DescriptorFor(h.value, h.index, h.requesttype);
        ok = !reply.empty();
    } else if (in && h.request == 0x00) {  // GET_STATUS
        reply = {0, 0};
        ok = true;
    } else if (!in && h.requesttype == 0x21 && h.request == 0x0A) {  // SET_IDLE
        ok = true;
    }
    // A short wLength gets a prefix: asking 8 bytes of the 18-byte device descriptor returns its
    // first 8.
    if (reply.size() > h.length) {
        reply.resize(h.length);
    }
    h.status = ok ? usb_redir_success : usb_redir_stall;
    // OUT requests carry no data back, so their length is reported as 0.
    h.length = static_cast<uint16_t>(in ? reply.size() : 0);
    usbredirparser_send_control_packet(m_parser, id, &h, reply.empty() ? nullptr : reply.data(),
                                       static_cast<int>(reply.size()));
}

// Packets on other endpoints, or while not connected, are dropped without any reply.
void UsbReceiver::OnInterrupt(uint64_t id, const void* header, const uint8_t* data, int length) {
    usb_redir_interrupt_packet_header h = *static_cast<const usb_redir_interrupt_packet_header*>(header);
    if (h.endpoint != kOutEndpoint || m_link != Link::Connected) {
        return;
    }
    // The model takes the report ID first: numbered reports carry it on the wire, unnumbered ones get a 0.
    std::vector<uint8_t> report;
    if (m_state.mode == sim::Mode::Boot) {
        report.push_back(0x00);
    }
    report.insert(report.end(), data, data + length);
    // A WRITE is timestamped only when the model's count of received WRITE commands grows while
    // handling this packet.
    const size_t writesBefore = m_state.CountReceived(CMD_WRITE);
    sim::ModelResponse response = sim::HandleReceiverReport(m_state, report, m_timing.prepareTime);
    const auto now = std::chrono::steady_clock::now();
    if (m_state.CountReceived(CMD_WRITE) != writesBefore) {
        m_writeTimes.push_back(now);
    }
    if (response.bus == sim::BusChange::Leave) {
        Disconnect(std::nullopt);  // pulled while the packet was on its way: it is never acknowledged
        return;
    }
    // The OUT packet is acknowledged with its full length and no payload before any reply is
    // scheduled.
    h.status = usb_redir_success;
    h.length = static_cast<uint16_t>(length);
    usbredirparser_send_interrupt_packet(m_parser, id, &h, nullptr, 0);
    for (sim::ModelReply& r : response.replies) {
        // Each reply is due at now plus its own extraDelay.
        m_pending.push_back({now + r.extraDelay, std::move(r.report)});
    }
    switch (response.bus) {
        case sim::BusChange::LeaveThenBoot:
            // Disconnect clears m_pending, so replies just scheduled for this packet are discarded
            // when the device leaves for boot mode.
            Disconnect(sim::Mode::Boot);
            break;
        case sim::BusChange::LeaveThenNormal: {
            const auto last =
                response.replies.empty() ? Clock::Duration::zero() : response.replies.back().extraDelay;
            // Example: last reply delay 10 ms and finishLeaveDelay 5 ms schedule the leave 15 ms
            // from now, after that reply is due.
            m_leaveAt = now + last + m_timing.finishLeaveDelay;
            break;
        }
        default:
            break;
    }
    // Replies with no delay go out at once instead of waiting for the next Pump.
    RunDue(now);
}

void UsbReceiver::OnStartInterrupt(uint64_t id, uint8_t endpoint) {
    usb_redir_interrupt_receiving_status_header s{};
    s.endpoint = endpoint;
    // Only the IN endpoint of a connected device can be polled; anything else is refused with
    // inval.
    s.status = endpoint == kInEndpoint && m_link == Link::Connected ? usb_redir_success : usb_redir_inval;
    usbredirparser_send_interrupt_receiving_status(m_parser, id, &s);
    if (s.status == usb_redir_success) {
        m_receiving = true;
        // Reports held while IN was not polled are sent immediately.
        FlushInputQueue();
    }
}

void UsbReceiver::OnStopInterrupt(uint64_t id, uint8_t endpoint) {
    usb_redir_interrupt_receiving_status_header s{};
    s.endpoint = endpoint;
    s.status = usb_redir_success;
    usbredirparser_send_interrupt_receiving_status(m_parser, id, &s);
    // Stopping always succeeds, but only stopping the IN endpoint stops delivery.
    if (endpoint == kInEndpoint) {
        m_receiving = false;
    }
}

void UsbReceiver::OnSetConfiguration(uint64_t id, uint8_t configuration) {
    usb_redir_configuration_status_header s{};
    // Only configurations 0 and 1 exist; on a stall the current configuration is reported
    // unchanged.
    s.status = configuration <= 1 ? usb_redir_success : usb_redir_stall;
    if (configuration <= 1) {
        m_configuration = configuration;
    }
    s.configuration = m_configuration;
    usbredirparser_send_configuration_status(m_parser, id, &s);
}

void UsbReceiver::OnGetConfiguration(uint64_t id) {
    usb_redir_configuration_status_header s{};
    s.status = usb_redir_success;
    s.configuration = m_configuration;
    usbredirparser_send_configuration_status(m_parser, id, &s);
}

void UsbReceiver::OnSetAltSetting(uint64_t id, uint8_t interface, uint8_t alt) {
    usb_redir_alt_setting_status_header s{};
    s.interface = interface;
    s.alt = 0;
    // The single interface has only alternate setting 0; any other pair stalls, and 0 is reported
    // either way.
    s.status = interface == 0 && alt == 0 ? usb_redir_success : usb_redir_stall;
    usbredirparser_send_alt_setting_status(m_parser, id, &s);
}

void UsbReceiver::OnGetAltSetting(uint64_t id, uint8_t interface) {
    usb_redir_alt_setting_status_header s{};
    s.interface = interface;
    s.alt = 0;
    s.status = interface == 0 ? usb_redir_success : usb_redir_stall;
    usbredirparser_send_alt_setting_status(m_parser, id, &s);
}

}  // namespace vorlix::e2e
