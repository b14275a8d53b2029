// Runs the end-to-end cases against a QEMU guest: for each case it plugs a fresh emulated receiver into the
// guest's xHCI controller over usbredir, tells the guest's init which vorlix-fw command to run, and checks
// the exit code the guest reports and what the receiver's flash holds afterwards.
//
//   vorlix-e2e [--dialog] [--native] --usb SOCKET [--usb2 SOCKET] --control SOCKET --firmware DIR
//              [--only NAME] [--skip NAME] [--ready-timeout S] [--extra-seconds S] [--flash-args ARGS]
//
// Exit 0 when every case gave its expected result; see kExitCrashed for the others.
// Both sockets are QEMU's (it is the server); the control socket is the guest's second serial port. A slower
// guest (the Windows one, where every program starts Wine) takes a longer --ready-timeout, --extra-seconds on
// every case's bound and time-out, and --flash-args appended to every flash command; --skip leaves a case out
// (repeatable); --dialog adds the cases of the Win32 dialog driven by clicks and keys ("dialog NAME SCENARIO"
// to the guest), --native a last case of the Linux vorlix-fw in the same guest ("native NAME ARGS").

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/update_packet.h"
#include "tests/e2e/usb_receiver.h"

namespace {

using namespace std::chrono_literals;
using vorlix::e2e::SteadyTime;
using vorlix::e2e::UsbReceiver;
using vorlix::sim::Fault;
using vorlix::sim::FaultKind;
using vorlix::sim::Mode;
using vorlix::sim::ReceiverConfig;
using vorlix::sim::ReceiverState;
using Clock = std::chrono::steady_clock;

constexpr auto kBootTimeout = 180s;   // guest boot and module loading under TCG (default of --ready-timeout)
constexpr auto kCaseTimeout = 120s;   // one vorlix-fw run, including the guest noticing the device
constexpr auto kSettleTimeout = 30s;  // guest seeing the device gone between cases
constexpr size_t kHeaderSize = 28;
// Exit statuses beside 0 (every case as expected), 1 (a case was not) and 2 (usage). A script repeats a run
// only for a guest that never became ready, never for a crash of the program under test.
constexpr int kExitCrashed = 3;        // vorlix-fw ended by a signal in some case
constexpr int kExitGuestNotReady = 4;  // the guest did not come up

// Bounds of the dialog cases: the wait for Wine to hold the receiver, the program's start under Wine, its
// window and the write.
constexpr auto kDialogBound = 600s;

struct Firmware {
    std::vector<uint8_t> good;   // the file the flashing cases write
    std::vector<uint8_t> small;  // the soak's: a few chunks, so that its time goes to the mode changes
};

struct Rig;

struct Case {
    std::string name;
    ReceiverConfig config;
    std::string args;  // vorlix-fw arguments in the guest, or the dialog's scenario
    int expectedExit;
    // Empty when the receiver's state is as the case expects, else what is wrong.
    std::function<std::string(const ReceiverState&, const Firmware&)> check;
    std::chrono::seconds bound;  // longest acceptable run
    int repeat = 1;              // runs of the command in a row, each on the receiver the last one left
    // A second receiver, plugged into the next port of the guest's xHCI for this case, and what its state
    // must be afterwards.
    std::optional<ReceiverConfig> second;
    std::function<std::string(const ReceiverState&, const Firmware&)> checkSecond;
    // "run" for vorlix-fw, "dialog" for the dialog driven by clicks and keys, "native" for the Linux
    // vorlix-fw in the Windows guest.
    std::string verb = "run";
    // Run by the host while the guest's command runs (plugs, unplugs and their waits), needing the second
    // socket; empty when all went as the case expects, else what is wrong.
    std::function<std::string(Rig&)> during;
    // Judges the lines of the results file the command kept (its --results), header first.
    std::function<std::string(const std::vector<std::string>&)> checkRows;
};

std::string StationScript(Rig& rig);
std::string StationRows(const std::vector<std::string>& rows);

std::string ImageIs(const ReceiverState& r, const std::vector<uint8_t>& file) {
    const std::vector<uint8_t> body(file.begin() + kHeaderSize, file.end());
    const auto image = r.WrittenImage();
    if (image.size() != body.size()) {
        return "flash holds " + std::to_string(image.size()) + " bytes, the body has " +
               std::to_string(body.size());
    }
    const auto diff = std::mismatch(image.begin(), image.end(), body.begin());
    if (diff.first != image.end()) {
        return "flash differs from the body at byte " + std::to_string(diff.first - image.begin());
    }
    return {};
}

std::string ImageMatches(const ReceiverState& r, const Firmware& fw) {
    return ImageIs(r, fw.good);
}

std::string Expect(bool ok, const std::string& what) {
    return ok ? std::string{} : what;
}

std::string All(std::initializer_list<std::string> results) {
    for (const auto& r : results) {
        if (!r.empty()) {
            return r;
        }
    }
    return {};
}

std::string FinishedAndBack(const ReceiverState& r) {
    const bool lastIsQuery = !r.received.empty() && r.received.back().command == vorlix::CMD_GET_INFO &&
                             r.received.back().mode == Mode::Normal;
    return All({Expect(r.finished && r.CountReceived(vorlix::CMD_FINISH) == 1, "FINISH not taken once"),
                Expect(r.present && r.mode == Mode::Normal, "not back in normal mode"),
                Expect(r.version == 216, "version after the update is " + std::to_string(r.version)),
                Expect(lastIsQuery, "the receiver was not asked for its version after it came back")});
}

std::string NotFinished(const ReceiverState& r) {
    return Expect(!r.finished && r.CountReceived(vorlix::CMD_FINISH) == 0, "FINISH was sent");
}

std::vector<Case> Cases(const std::string& flashArgs, bool dialog, bool native) {
    ReceiverConfig normal;
    normal.versionAfterFinish = 216;
    ReceiverConfig boot = normal;
    boot.startMode = Mode::Boot;

    std::vector<Case> cases;
    cases.push_back({"flash-from-normal-mode", normal, "flash /fw/good.dat --yes", 0,
                     [](const ReceiverState& r, const Firmware& fw) {
                         return All({ImageMatches(r, fw),
                                     Expect(r.CountReceived(vorlix::CMD_ENTER_BOOT) == 1, "no boot request"),
                                     Expect(r.crcErrors == 0, "chunks refused"), FinishedAndBack(r)});
                     },
                     60s});
    cases.push_back({"flash-already-in-boot-mode", boot, "flash /fw/good.dat --yes", 0,
                     [](const ReceiverState& r, const Firmware& fw) {
                         return All(
                             {ImageMatches(r, fw),
                              Expect(r.CountReceived(vorlix::CMD_ENTER_BOOT) == 0, "boot request sent"),
                              FinishedAndBack(r)});
                     },
                     60s});
    cases.push_back({"wrong-firmware-type", normal, "flash /fw/wrong-type.dat --yes", 4,
                     [](const ReceiverState& r, const Firmware&) {
                         return All({Expect(r.CountReceived(vorlix::CMD_ENTER_BOOT) == 0,
                                            "boot request sent for a file of the wrong type"),
                                     Expect(r.flash.empty(), "flash was touched")});
                     },
                     30s});
    ReceiverConfig unplug = normal;
    unplug.faults = {Fault{FaultKind::Disconnect, vorlix::CMD_WRITE, 100}};
    cases.push_back({"unplugged-during-transfer", unplug, "flash /fw/good.dat --yes", 1,
                     [](const ReceiverState& r, const Firmware&) {
                         return All(
                             {Expect(!r.present, "receiver came back"),
                              Expect(r.CountReceived(vorlix::CMD_WRITE) == 101,
                                     "WRITE count " + std::to_string(r.CountReceived(vorlix::CMD_WRITE))),
                              NotFinished(r)});
                     },
                     30s});
    ReceiverConfig noAck = normal;
    noAck.faults = {Fault{FaultKind::NoReply, vorlix::CMD_WRITE, 50, -1}};
    cases.push_back({"chunk-not-acknowledged", noAck, "flash /fw/good.dat --yes", 1,
                     [](const ReceiverState& r, const Firmware&) {
                         return All(
                             {Expect(r.CountReceived(vorlix::CMD_END) == 0, "END sent after a lost chunk"),
                              Expect(r.CountReceived(vorlix::CMD_WRITE) > 50, "chunk 50 never sent"),
                              NotFinished(r)});
                     },
                     60s});
    ReceiverConfig crc = normal;
    crc.faults = {Fault{FaultKind::CrcMismatch, vorlix::CMD_VERIFY, -1}};
    cases.push_back({"verify-crc-mismatch", crc, "flash /fw/good.dat --yes", 1,
                     [](const ReceiverState& r, const Firmware& fw) {
                         return All({ImageMatches(r, fw),
                                     Expect(r.CountReceived(vorlix::CMD_VERIFY) >= 1, "VERIFY never sent"),
                                     NotFinished(r)});
                     },
                     60s});
    // The receiver leaves the bus twice in every update, and vorlix-fw rescans meanwhile: many round trips
    // into boot mode and back, in one guest run, so that a read of a node that is going away gets its chance.
    constexpr int kSoakRuns = 30;
    cases.push_back(
        {"soak-boot-mode-round-trips", normal, "flash /fw/small.dat --yes", 0,
         [](const ReceiverState& r, const Firmware& fw) {
             return All({ImageIs(r, fw.small),
                         Expect(r.CountReceived(vorlix::CMD_ENTER_BOOT) == kSoakRuns,
                                "boot requests: " + std::to_string(r.CountReceived(vorlix::CMD_ENTER_BOOT))),
                         Expect(r.CountReceived(vorlix::CMD_FINISH) == kSoakRuns,
                                "FINISHes: " + std::to_string(r.CountReceived(vorlix::CMD_FINISH))),
                         Expect(r.present && r.mode == Mode::Normal, "not back in normal mode")});
         },
         240s, kSoakRuns});

    // Two receivers at once; in the guest the first is on port 1-1, the second on 1-2.
    const auto updated = [](const ReceiverState& r, const Firmware& fw) {
        return All({ImageMatches(r, fw), Expect(r.crcErrors == 0, "chunks refused"), FinishedAndBack(r)});
    };
    cases.push_back(
        {"two-receivers-all", normal, "flash /fw/good.dat --all --yes", 0, updated, 90s, 1, normal, updated});
    cases.push_back(
        {"two-receivers-one-by-port", normal, "flash /fw/good.dat --yes --port 1-2", 0,
         [](const ReceiverState& r, const Firmware&) {
             return All({Expect(r.received.empty(),
                                std::to_string(r.received.size()) + " packets reached the other"),
                         Expect(r.present && r.mode == Mode::Normal, "the other is not in normal mode")});
         },
         60s, 1, normal, updated});
    cases.push_back({"two-receivers-one-unplugged", normal, "flash /fw/good.dat --all --yes", 1, updated, 90s,
                     1, unplug, [](const ReceiverState& r, const Firmware&) {
                         return All(
                             {Expect(!r.present, "receiver came back"),
                              Expect(r.CountReceived(vorlix::CMD_WRITE) == 101,
                                     "WRITE count " + std::to_string(r.CountReceived(vorlix::CMD_WRITE))),
                              NotFinished(r)});
                     }});
    // The flashing station: the first receiver written, unplugged and plugged in again at 2.10, a second one
    // plugged in meanwhile; three plugs, three writes, one row each.
    Case station{"station-watch",
                 normal,
                 "flash /fw/good.dat --watch --yes --count 3 --idle-timeout 30 --results /tmp/station.csv",
                 0,
                 updated,
                 180s};
    station.during = StationScript;
    station.checkRows = StationRows;
    cases.push_back(station);
    // Two programs on one receiver: one writes it, the other (a station) is told it is busy and sends it
    // nothing, so the receiver is asked to switch and prepared once.
    Case two{
        "two-programs-one-receiver",
        normal,
        "flash /fw/good.dat --yes",
        7,
        [](const ReceiverState& r, const Firmware& fw) {
            return All({ImageMatches(r, fw),
                        Expect(r.CountReceived(vorlix::CMD_ENTER_BOOT) == 1,
                               std::to_string(r.CountReceived(vorlix::CMD_ENTER_BOOT)) + " boot requests"),
                        Expect(r.CountReceived(vorlix::CMD_PREPARE) == 1,
                               std::to_string(r.CountReceived(vorlix::CMD_PREPARE)) + " PREPAREs"),
                        FinishedAndBack(r)});
        },
        90s};
    two.verb = "two";
    cases.push_back(two);
    if (dialog) {
        // The Win32 dialog, by real clicks and keys: a whole update; then closed halfway through a long
        // image, which must leave the receiver in boot mode without FINISH.
        Case update{"dialog-update",
                    normal,
                    "update",
                    0,
                    [](const ReceiverState& r, const Firmware& fw) {
                        return All({ImageMatches(r, fw),
                                    Expect(r.CountReceived(vorlix::CMD_ENTER_BOOT) == 1, "no boot request"),
                                    Expect(r.crcErrors == 0, "chunks refused"), FinishedAndBack(r)});
                    },
                    kDialogBound};
        update.verb = "dialog";
        cases.push_back(update);
        Case close{
            "dialog-closed-halfway",
            normal,
            "close",
            0,
            [](const ReceiverState& r, const Firmware&) {
                return All({Expect(r.present && r.mode == Mode::Boot, "not left in boot mode"),
                            Expect(r.CountReceived(vorlix::CMD_WRITE) > 0, "no chunk written"),
                            Expect(r.CountReceived(vorlix::CMD_END) == 0, "END sent"), NotFinished(r)});
            },
            kDialogBound};
        close.verb = "dialog";
        cases.push_back(close);
    }
    if (native) {
        // The Linux vorlix-fw in the same guest, for the time per chunk beside the .exe's; last, since it
        // opens the nodes beside winebus.
        Case linux = cases.front();
        linux.name = "linux-" + linux.name;
        linux.verb = "native";
        cases.push_back(linux);
    }
    for (Case& c : cases) {
        if (!flashArgs.empty() && c.args.rfind("flash ", 0) == 0) {
            c.args += " " + flashArgs;
        }
    }
    return cases;
}

int ConnectUnix(const std::string& path, std::chrono::seconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            return fd;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        if (Clock::now() >= until) {
            return -1;
        }
        std::this_thread::sleep_for(100ms);
    }
}

// Line-based channel to the guest's init over its second serial port.
class Control {
  public:
    explicit Control(int fd) : m_fd(fd) {}
    ~Control() { ::close(m_fd); }
    int Fd() const { return m_fd; }
    bool Send(const std::string& line) {
        const std::string s = line + "\n";
        return ::write(m_fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    }
    // Takes what is readable; false when the guest side closed.
    bool Take() {
        char buf[512];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n' || buf[i] == '\r') {
                if (!m_partial.empty()) {
                    (m_partial.rfind("row ", 0) == 0 ? m_rows : m_lines).push_back(std::move(m_partial));
                    m_partial.clear();
                }
            } else {
                m_partial.push_back(buf[i]);
            }
        }
        return true;
    }
    // The next complete line that starts with `prefix`; other lines are dropped.
    std::optional<std::string> Next(const std::string& prefix) {
        while (!m_lines.empty()) {
            std::string line = std::move(m_lines.front());
            m_lines.erase(m_lines.begin());
            if (line.rfind(prefix, 0) == 0) {
                return line;
            }
        }
        return std::nullopt;
    }
    // The lines of case `name`'s results file received so far ("row NAME LINE", kept apart from the others).
    std::vector<std::string> Rows(const std::string& name) const {
        const std::string prefix = "row " + name + " ";
        std::vector<std::string> rows;
        for (const auto& line : m_rows) {
            if (line.rfind(prefix, 0) == 0) {
                rows.push_back(line.substr(prefix.size()));
            }
        }
        return rows;
    }

  private:
    int m_fd;
    std::string m_partial;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_rows;
};

// Pumps the control line and the receivers (if any) until `done` or the time-out; false at the time-out or
// when the guest side closed. `resend` is sent every 500 ms while waiting, for the handshake with a guest
// that may not be listening yet.
bool PumpUntil(Control& control, const std::vector<UsbReceiver*>& receivers,
               const std::function<bool()>& done, std::chrono::seconds timeout,
               const std::string& resend = {}) {
    const auto until = Clock::now() + timeout;
    auto nextResend = Clock::now();
    std::vector<bool> usbOpen(receivers.size(), true);
    for (;;) {
        if (done()) {
            return true;
        }
        const auto now = Clock::now();
        if (now >= until) {
            return false;
        }
        if (!resend.empty() && now >= nextResend) {
            control.Send(resend);
            nextResend = now + 500ms;
        }
        auto wake = until;
        if (!resend.empty()) {
            wake = std::min(wake, nextResend);
        }
        std::vector<pollfd> fds = {{control.Fd(), POLLIN, 0}};
        for (size_t i = 0; i < receivers.size(); ++i) {
            fds.push_back({usbOpen[i] ? receivers[i]->Fd() : -1, 0, 0});
            if (!usbOpen[i]) {
                continue;
            }
            if (auto d = receivers[i]->Deadline()) {
                wake = std::min(wake, std::max(*d, now));
            }
            fds.back().events = static_cast<short>(POLLIN | (receivers[i]->WantsWrite() ? POLLOUT : 0));
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(ms, 0, 1000)));
        if (n < 0 && errno != EINTR) {
            return false;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) && !control.Take()) {
            return false;
        }
        for (size_t i = 0; i < receivers.size(); ++i) {
            if (usbOpen[i] && !receivers[i]->Pump((fds[i + 1].revents & (POLLIN | POLLHUP)) != 0)) {
                std::fprintf(stderr, "e2e: %s\n", receivers[i]->Error().c_str());
                usbOpen[i] = false;
            }
        }
    }
}

// Waits for a line starting with `prefix`, pumping the receivers (if any) meanwhile.
std::optional<std::string> WaitForLine(Control& control, std::vector<UsbReceiver*> receivers,
                                       const std::string& prefix, std::chrono::seconds timeout,
                                       const std::string& resend = {}) {
    std::optional<std::string> line;
    PumpUntil(
        control, receivers, [&] { return (line = control.Next(prefix)).has_value(); }, timeout, resend);
    return line;
}

// What a case's script has while the guest's command runs: the receivers on the bus, pumped by every wait,
// and the sockets to plug more in. Closing a receiver's connection makes QEMU unplug it.
struct Rig {
    Control& control;
    const std::string& name;  // the case's
    const Firmware& fw;
    const std::string& usb;
    const std::string& usb2;
    int& firstFd;                    // the connection of the case's own receiver, live.front() at the start
    std::vector<UsbReceiver*> live;  // on the bus
    std::vector<std::unique_ptr<UsbReceiver>> plugged;
    std::vector<int> fds;

    Rig(Control& c, const std::string& n, const Firmware& f, const std::string& u, const std::string& u2,
        int& fd, UsbReceiver* first)
        : control(c), name(n), fw(f), usb(u), usb2(u2), firstFd(fd), live{first} {}
    ~Rig() {
        plugged.clear();
        for (int fd : fds) {
            ::close(fd);
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
        return PumpUntil(control, live, done, bound);
    }
    // A new receiver on `socket`; nullptr when QEMU does not take the connection.
    UsbReceiver* Plug(const std::string& socket, const ReceiverConfig& config) {
        const int fd = ConnectUnix(socket, 10s);
        if (fd < 0) {
            return nullptr;
        }
        fds.push_back(fd);
        plugged.push_back(std::make_unique<UsbReceiver>(fd, config));
        live.push_back(plugged.back().get());
        return live.back();
    }
    // The case's own receiver leaves the bus; its state stays for the case's check.
    void UnplugFirst() {
        std::erase(live, live.front());
        ::close(firstFd);
        firstFd = -1;
    }
    // Everything leaves the bus: a watch that waits for more then ends by its --idle-timeout.
    void UnplugAll() {
        live.clear();
        plugged.clear();
        for (int fd : fds) {
            ::close(fd);
        }
        fds.clear();
        if (firstFd >= 0) {
            ::close(firstFd);
            firstFd = -1;
        }
    }
};

std::string StationScript(Rig& rig) {
    // The guest sends each row of the results file as it is appended: a row is the watch done with a plug.
    const auto handled = [&](size_t n) {
        return [&rig, n] { return rig.control.Rows(rig.name).size() >= n + 1; };  // and the header
    };
    const UsbReceiver* first = rig.live.front();
    if (!rig.WaitUntil(handled(1), 90s)) {
        return "the first plug was not handled";
    }
    if (auto wrong = FinishedAndBack(first->State()); !wrong.empty()) {
        return "the first plug: " + wrong;
    }
    rig.UnplugFirst();
    ReceiverConfig old;  // 2.10, older than the file
    old.versionAfterFinish = 216;
    const UsbReceiver* second = rig.Plug(rig.usb2, old);
    if (second == nullptr) {
        return "cannot connect to " + rig.usb2;
    }
    // Its node comes after the first one's went, so the listing that started it no longer had the first:
    // the first one's next arrival is a new plug.
    if (!rig.WaitUntil([&] { return second->State().CountReceived(vorlix::CMD_WRITE) > 0; }, 60s)) {
        return "the second receiver was not written";
    }
    const UsbReceiver* again = rig.Plug(rig.usb, old);
    if (again == nullptr) {
        return "cannot connect to " + rig.usb + " again";
    }
    if (!rig.WaitUntil(handled(3), 120s)) {
        return "not three plugs handled";
    }
    const auto updated = [&](const UsbReceiver* r) {
        return All(
            {ImageMatches(r->State(), rig.fw), FinishedAndBack(r->State()),
             Expect(r->State().CountReceived(vorlix::CMD_ENTER_BOOT) == 1,
                    "boot requests: " + std::to_string(r->State().CountReceived(vorlix::CMD_ENTER_BOOT)))});
    };
    if (auto wrong = updated(second); !wrong.empty()) {
        return "second receiver: " + wrong;
    }
    if (auto wrong = updated(again); !wrong.empty()) {
        return "replugged receiver: " + wrong;
    }
    return {};
}

// The results file's CSV row split at its commas (the columns judged here hold none).
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells(1);
    for (char c : row) {
        if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back().push_back(c);
        }
    }
    return cells;
}

// One row per plug: two on 1-1 (the first receiver, twice), one on 1-2, each "ok" at 2.16.
std::string StationRows(const std::vector<std::string>& rows) {
    if (rows.empty()) {
        return "no results file";
    }
    const auto header = Cells(rows.front());
    const auto column = [&](const std::string& name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const size_t port = column("port");
    const size_t result = column("result");
    const size_t version = column("new_version");
    if (std::max({port, result, version}) >= header.size()) {
        return "results file header: " + rows.front();
    }
    int first = 0;
    int second = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto cells = Cells(rows[i]);
        if (cells.size() != header.size() || cells[result] != "ok" || cells[version] != "2.16") {
            return "results row: " + rows[i];
        }
        first += cells[port] == "1-1" ? 1 : 0;
        second += cells[port] == "1-2" ? 1 : 0;
    }
    return Expect(rows.size() == 4 && first == 2 && second == 1,
                  std::to_string(rows.size() - 1) + " rows: " + std::to_string(first) + " on 1-1, " +
                      std::to_string(second) + " on 1-2");
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Args {
    std::string usb, usb2, control, firmware, only, flashArgs;
    std::vector<std::string> skip;
    bool dialog = false;
    bool native = false;
    std::chrono::seconds readyTimeout = kBootTimeout;
    std::chrono::seconds extra{0};
};

std::optional<std::chrono::seconds> Seconds(const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 0 || n > 3600) {
        return std::nullopt;
    }
    return std::chrono::seconds(n);
}

std::optional<Args> ParseArgs(int argc, char** argv) {
    Args a;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--dialog") {
            a.dialog = true;
        } else if (flag == "--native") {
            a.native = true;
        } else {
            break;
        }
    }
    for (; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const std::string v = argv[i + 1];
        if (k == "--usb") {
            a.usb = v;
        } else if (k == "--usb2") {
            a.usb2 = v;
        } else if (k == "--control") {
            a.control = v;
        } else if (k == "--firmware") {
            a.firmware = v;
        } else if (k == "--only") {
            a.only = v;
        } else if (k == "--skip") {
            a.skip.push_back(v);
        } else if (k == "--flash-args") {
            a.flashArgs = v;
        } else if (k == "--ready-timeout" || k == "--extra-seconds") {
            const auto n = Seconds(v);
            if (!n) {
                return std::nullopt;
            }
            (k == "--ready-timeout" ? a.readyTimeout : a.extra) = *n;
        } else {
            return std::nullopt;
        }
    }
    if (i != argc || a.usb.empty() || a.control.empty() || a.firmware.empty()) {
        return std::nullopt;
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = ParseArgs(argc, argv);
    if (!args) {
        std::fprintf(stderr,
                     "usage: vorlix-e2e [--dialog] [--native] --usb SOCKET [--usb2 SOCKET] --control SOCKET\n"
                     "                  --firmware DIR [--only NAME] [--skip NAME] [--ready-timeout S]\n"
                     "                  [--extra-seconds S] [--flash-args ARGS]\n");
        return 2;
    }
    Firmware fw{ReadFile(args->firmware + "/good.dat"), ReadFile(args->firmware + "/small.dat")};
    if (fw.good.size() <= kHeaderSize || fw.small.size() <= kHeaderSize) {
        std::fprintf(stderr, "e2e: cannot read good.dat and small.dat in %s\n", args->firmware.c_str());
        return 2;
    }
    const int controlFd = ConnectUnix(args->control, 30s);
    if (controlFd < 0) {
        std::fprintf(stderr, "e2e: cannot connect to %s\n", args->control.c_str());
        return 1;
    }
    Control control(controlFd);
    const auto started = Clock::now();
    if (!WaitForLine(control, {}, "up", args->readyTimeout, "start")) {
        std::fprintf(stderr, "e2e: the guest did not come up\n");
        return kExitGuestNotReady;
    }
    std::printf("e2e: guest ready after %.1f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());

    int failures = 0;
    bool crashed = false;
    auto failed = [&] { return crashed ? kExitCrashed : 1; };
    for (const Case& c : Cases(args->flashArgs, args->dialog, args->native)) {
        if ((!args->only.empty() && c.name != args->only) ||
            std::find(args->skip.begin(), args->skip.end(), c.name) != args->skip.end()) {
            continue;
        }
        if ((c.second || c.during) && args->usb2.empty()) {
            std::printf("e2e: %-28s skipped: no second USB socket (--usb2)\n", c.name.c_str());
            continue;
        }
        int usbFd = ConnectUnix(args->usb, 10s);
        if (usbFd < 0) {
            std::fprintf(stderr, "e2e: cannot connect to %s\n", args->usb.c_str());
            return failed();
        }
        const int usb2Fd = c.second ? ConnectUnix(args->usb2, 10s) : -1;
        if (c.second && usb2Fd < 0) {
            std::fprintf(stderr, "e2e: cannot connect to %s\n", args->usb2.c_str());
            return failed();
        }
        std::string verdict;
        double seconds = 0;
        double perChunkMs = 0;
        {
            UsbReceiver receiver(usbFd, c.config);
            std::optional<UsbReceiver> second;
            std::vector<UsbReceiver*> receivers = {&receiver};
            if (c.second) {
                receivers.push_back(&second.emplace(usb2Fd, *c.second));
            }
            const auto t0 = Clock::now();
            control.Send("expect " + std::to_string(receivers.size()));
            if (c.verb == "run") {
                control.Send("run " + c.name + " " + std::to_string(c.repeat) + " " + c.args);
            } else {
                control.Send(c.verb + " " + c.name + " " + c.args);
            }
            Rig rig(control, c.name, fw, args->usb, args->usb2, usbFd, &receiver);
            const std::string script = c.during ? c.during(rig) : std::string();
            if (!script.empty()) {
                rig.UnplugAll();
            }
            if (c.during) {
                receivers = rig.live;
            }
            const auto result =
                WaitForLine(control, receivers, "result " + c.name,
                            std::max<std::chrono::seconds>(kCaseTimeout, c.bound + 60s) + args->extra);
            seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            const auto rows = control.Rows(c.name);
            const auto& writes = receiver.WriteTimes();
            if (writes.size() > 1 && c.repeat == 1) {
                perChunkMs =
                    std::chrono::duration<double, std::milli>(writes.back() - writes.front()).count() /
                    static_cast<double>(writes.size() - 1);
            }
            int exitCode = -1;
            if (!result || std::sscanf(result->c_str() + 8 + c.name.size(), "%d", &exitCode) != 1) {
                verdict = "no result from the guest";
            } else if (exitCode != c.expectedExit) {
                verdict = "exit " + std::to_string(exitCode) + ", expected " + std::to_string(c.expectedExit);
            } else if (!script.empty()) {
                verdict = script;
            } else if (auto rowsWrong = c.checkRows ? c.checkRows(rows) : std::string(); !rowsWrong.empty()) {
                verdict = rowsWrong;
            } else if (auto wrong = c.check(receiver.State(), fw); !wrong.empty()) {
                verdict = wrong;
            } else if (auto other = second ? c.checkSecond(second->State(), fw) : std::string();
                       !other.empty()) {
                verdict = "second receiver: " + other;
            } else if (const auto bound = c.bound + args->extra;
                       seconds > static_cast<double>(bound.count())) {
                verdict = "took longer than " + std::to_string(bound.count()) + " s";
            }
            if (exitCode >= 128) {
                crashed = true;
            }
            std::printf("e2e: %-28s exit %-3d %6.2f s  %4zu chunks  %.2f ms/chunk  %s\n", c.name.c_str(),
                        exitCode, seconds, writes.size(), perChunkMs,
                        verdict.empty() ? "ok" : ("FAIL: " + verdict).c_str());
            std::fflush(stdout);
        }
        if (usbFd >= 0) {
            ::close(usbFd);  // QEMU detaches the device
        }
        if (usb2Fd >= 0) {
            ::close(usb2Fd);
        }
        failures += verdict.empty() ? 0 : 1;
        if (!WaitForLine(control, {}, "ready", kSettleTimeout + args->extra)) {
            std::fprintf(stderr, "e2e: the guest did not settle after %s\n", c.name.c_str());
            return failed();
        }
    }
    control.Send("quit");
    std::printf("e2e: %s, %.1f s in all\n", failures == 0 ? "all cases passed" : "FAILED",
                std::chrono::duration<double>(Clock::now() - started).count());
    if (crashed) {
        std::printf("e2e: vorlix-fw CRASHED in the guest (exit status 128 or more); see the guest's lines\n");
    }
    return failures == 0 && !crashed ? 0 : failed();
}
