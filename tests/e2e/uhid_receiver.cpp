// The receiver model behind the kernel's /dev/uhid, run inside a guest: the guest's own HID stack (hidraw,
// udev) and whatever sits on it (a browser's HID access, vorlix-fw) see a receiver as if it were plugged in.
// It leaves the bus on the boot request and comes back in boot mode (1d7a:3208), and after the update's last
// command it leaves once more and comes back in normal mode (1d7a:3109), with the version it was told.
//
//   vorlix-e2e-uhid [--version N] [--version-after N] [--boot-mode] [--unplug-at CHUNK] [--no-ack-from CHUNK]
//                   [--seconds S]
//
// Each event is a line on stdout: "uhid: present 3109", "uhid: gone", "uhid: finished LENGTH SUM VERSION"
// (the image written, its byte count and byte sum), at the end "uhid: writes N MICROSECONDS" (the count of
// WRITE commands and the time from the first to the last). It ends on SIGTERM or SIGINT, or after S seconds
// (600 unless told), with status 0, or 1 when /dev/uhid cannot be used.
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device/chid.h"
#include "protocol/update_packet.h"
#include "sim/receiver_model.h"
#include "tests/e2e/report_descriptors.h"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPrepareTime = 20ms;
constexpr auto kReenumerateDelay = 300ms;
constexpr auto kFinishLeaveDelay = 5ms;

volatile std::sig_atomic_t g_stop = 0;

struct Options {
    vorlix::sim::ReceiverConfig config;
    std::chrono::seconds lifetime{600};
};

std::optional<uint32_t> Number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v > 0x7FFFFFFFul) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    o.config.versionAfterFinish = 216;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--boot-mode") {
            o.config.startMode = vorlix::sim::Mode::Boot;
            continue;
        }
        const auto n = i + 1 < argc ? Number(argv[i + 1]) : std::nullopt;
        if (!n) {
            return std::nullopt;
        }
        ++i;
        using vorlix::sim::Fault;
        using vorlix::sim::FaultKind;
        if (flag == "--version") {
            o.config.version = *n;
        } else if (flag == "--version-after") {
            o.config.versionAfterFinish = *n;
        } else if (flag == "--unplug-at") {
            o.config.faults.push_back(Fault{FaultKind::Disconnect, vorlix::CMD_WRITE, static_cast<int>(*n)});
        } else if (flag == "--no-ack-from") {
            o.config.faults.push_back(Fault{FaultKind::NoReply, vorlix::CMD_WRITE, static_cast<int>(*n), -1});
        } else if (flag == "--seconds") {
            o.lifetime = std::chrono::seconds(*n);
        } else {
            return std::nullopt;
        }
    }
    return o;
}

class UhidReceiver {
  public:
    UhidReceiver(int fd, vorlix::sim::ReceiverConfig config) : m_fd(fd) {
        m_state.config = std::move(config);
        m_state.version = m_state.config.version;
        m_state.mode = m_state.config.startMode;
        m_state.logCommands = false;
    }

    bool Create() {
        const bool normal = m_state.mode == vorlix::sim::Mode::Normal;
        uhid_event ev{};
        ev.type = UHID_CREATE2;
        auto& c = ev.u.create2;
        std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "%s",
                      normal ? "Vorlix 2.4G Receiver" : "Vorlix Receiver Boot");
        std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "vorlix-uhid/input0");
        const std::vector<uint8_t> rd = vorlix::e2e::ReportDescriptor(normal);
        std::memcpy(c.rd_data, rd.data(), rd.size());
        c.rd_size = static_cast<uint16_t>(rd.size());
        c.bus = 0x03;  // BUS_USB
        c.vendor = vorlix::HID_VENDOR_ID;
        c.product = normal ? vorlix::HID_PID_NORMAL : vorlix::HID_PID_BOOT;
        c.version = 0x0100;
        if (!Send(ev)) {
            return false;
        }
        m_present = true;
        m_state.present = true;
        ++m_state.instance;
        m_pending.clear();
        std::printf("uhid: present %04x\n", c.product);
        std::fflush(stdout);
        return true;
    }

    bool Destroy(std::optional<vorlix::sim::Mode> comeBackIn) {
        uhid_event ev{};
        ev.type = UHID_DESTROY;
        const bool ok = Send(ev);
        m_present = false;
        m_state.present = false;
        m_pending.clear();
        m_leaveAt.reset();
        m_comeBackIn = comeBackIn;
        m_arriveAt.reset();
        if (comeBackIn) {
            m_arriveAt = Steady::now() + kReenumerateDelay;
        }
        std::printf("uhid: gone\n");
        std::fflush(stdout);
        return ok;
    }

    // How long poll may sleep before something is due, at most `limit`.
    int PollTimeout(std::chrono::milliseconds limit) const {
        auto next = Steady::now() + limit;
        for (const Timed& t : m_pending) {
            next = std::min(next, t.at);
        }
        if (m_leaveAt) {
            next = std::min(next, *m_leaveAt);
        }
        if (m_arriveAt) {
            next = std::min(next, *m_arriveAt);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Steady::now());
        return static_cast<int>(std::clamp<int64_t>(wait.count() + 1, 0, limit.count()));
    }

    // Reads one event from the kernel; false once /dev/uhid failed.
    bool ReadEvent() {
        uhid_event ev{};
        const ssize_t n = ::read(m_fd, &ev, sizeof ev);
        if (n < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        switch (ev.type) {
            case UHID_OUTPUT:
                Output(ev.u.output.data, ev.u.output.size);
                break;
            case UHID_GET_REPORT: {
                // No feature or input reports to read on request: refused at once, not left to time out.
                uhid_event reply{};
                reply.type = UHID_GET_REPORT_REPLY;
                reply.u.get_report_reply.id = ev.u.get_report.id;
                reply.u.get_report_reply.err = EIO;
                return Send(reply);
            }
            case UHID_SET_REPORT: {
                uhid_event reply{};
                reply.type = UHID_SET_REPORT_REPLY;
                reply.u.set_report_reply.id = ev.u.set_report.id;
                reply.u.set_report_reply.err = EIO;
                return Send(reply);
            }
            default:
                break;  // START, STOP, OPEN, CLOSE: nothing to do
        }
        return true;
    }

    bool RunDue() {
        const auto now = Steady::now();
        std::stable_sort(m_pending.begin(), m_pending.end(),
                         [](const Timed& a, const Timed& b) { return a.at < b.at; });
        while (m_present && !m_pending.empty() && m_pending.front().at <= now) {
            if (!SendInput(m_pending.front().report)) {
                return false;
            }
            m_pending.erase(m_pending.begin());
        }
        if (m_leaveAt && *m_leaveAt <= now) {
            if (!Destroy(vorlix::sim::Mode::Normal)) {
                return false;
            }
        }
        if (!m_present && m_arriveAt && *m_arriveAt <= now) {
            m_state.mode = *m_comeBackIn;
            m_arriveAt.reset();
            return Create();
        }
        return true;
    }

    size_t Writes() const { return m_writeTimes.size(); }
    Steady::duration WriteSpan() const {
        return m_writeTimes.size() < 2 ? Steady::duration::zero()
                                       : m_writeTimes.back() - m_writeTimes.front();
    }

  private:
    struct Timed {
        Steady::time_point at;
        std::vector<uint8_t> report;  // report ID first
    };

    bool Send(const uhid_event& ev) {
        for (int tries = 0; tries < 3; ++tries) {
            const ssize_t n = ::write(m_fd, &ev, sizeof ev);
            if (n == static_cast<ssize_t>(sizeof ev)) {
                return true;
            }
            if (n < 0 && errno != EINTR) {
                std::fprintf(stderr, "uhid: write to /dev/uhid failed: %s\n", std::strerror(errno));
                return false;
            }
        }
        return false;
    }

    bool SendInput(const std::vector<uint8_t>& report) {
        // A numbered report goes with its ID, an unnumbered one without the 0 in front.
        const bool numbered = m_state.mode == vorlix::sim::Mode::Normal;
        const size_t skip = numbered ? 0 : 1;
        uhid_event ev{};
        ev.type = UHID_INPUT2;
        const size_t size = std::min<size_t>(64, report.size() - skip);
        std::memcpy(ev.u.input2.data, report.data() + skip, size);
        ev.u.input2.size = static_cast<uint16_t>(size);
        return Send(ev);
    }

    void Output(const uint8_t* data, size_t size) {
        if (!m_present || size == 0) {
            return;
        }
        // The kernel hands the report as hidraw took it, report number first (0 for unnumbered reports),
        // which is the model's form.
        const uint32_t writesBefore = m_state.occurrences[vorlix::CMD_WRITE];
        const bool wasFinished = m_state.finished;
        vorlix::sim::ModelResponse response =
            vorlix::sim::HandleReceiverReport(m_state, std::span<const uint8_t>(data, size), kPrepareTime);
        const auto now = Steady::now();
        if (m_state.occurrences[vorlix::CMD_WRITE] != writesBefore) {
            m_writeTimes.push_back(now);
        }
        if (m_state.finished && !wasFinished) {
            const std::vector<uint8_t> image = m_state.WrittenImage();
            uint64_t sum = 0;
            for (uint8_t b : image) {
                sum += b;
            }
            std::printf("uhid: finished %zu %llu %u\n", image.size(), static_cast<unsigned long long>(sum),
                        m_state.version & 0xFFFF);
            std::fflush(stdout);
        }
        if (response.bus == vorlix::sim::BusChange::Leave) {
            Destroy(std::nullopt);  // pulled while the report was on its way
            return;
        }
        for (vorlix::sim::ModelReply& r : response.replies) {
            m_pending.push_back({now + r.extraDelay, std::move(r.report)});
        }
        if (response.bus == vorlix::sim::BusChange::LeaveThenBoot) {
            Destroy(vorlix::sim::Mode::Boot);
        } else if (response.bus == vorlix::sim::BusChange::LeaveThenNormal) {
            const auto last = response.replies.empty() ? vorlix::Clock::Duration::zero()
                                                       : response.replies.back().extraDelay;
            m_leaveAt = now + last + kFinishLeaveDelay;
        }
    }

    int m_fd;
    vorlix::sim::ReceiverState m_state;
    bool m_present = false;
    std::vector<Timed> m_pending;
    std::optional<Steady::time_point> m_leaveAt;
    std::optional<Steady::time_point> m_arriveAt;
    std::optional<vorlix::sim::Mode> m_comeBackIn;
    std::vector<Steady::time_point> m_writeTimes;
};

}  // namespace

int main(int argc, char** argv) {
    const auto options = Parse(argc, argv);
    if (!options) {
        std::fprintf(
            stderr,
            "usage: vorlix-e2e-uhid [--version N] [--version-after N] [--boot-mode] [--unplug-at CHUNK]\n"
            "                       [--no-ack-from CHUNK] [--seconds S]\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = [](int) { g_stop = 1; };
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "uhid: cannot open /dev/uhid: %s\n", std::strerror(errno));
        return 1;
    }
    UhidReceiver receiver(fd, options->config);
    int rc = receiver.Create() ? 0 : 1;
    const auto end = Steady::now() + options->lifetime;
    while (rc == 0 && !g_stop && Steady::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, receiver.PollTimeout(100ms));
        if (ready < 0 && errno != EINTR) {
            rc = 1;
            break;
        }
        if (ready > 0 && (p.revents & POLLIN) && !receiver.ReadEvent()) {
            rc = 1;
            break;
        }
        if (!receiver.RunDue()) {
            rc = 1;
        }
    }
    std::printf("uhid: writes %zu %lld\n", receiver.Writes(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(receiver.WriteSpan()).count()));
    std::fflush(stdout);
    ::close(fd);  // the kernel takes the device away with the descriptor
    return rc;
}
