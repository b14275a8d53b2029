// The command line with several receivers plugged in: choosing one by its port or node, and flash --all,
// which runs one worker thread per receiver.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/cli/cli.h"
#include "protocol/update_packet.h"
#include "sim/sim_bus.h"
#include "tests/support/build_paths.h"
#include "tests/support/cli_console.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kGood = std::string(test::CliFixtureDir()) + "/good.dat";

std::vector<uint8_t> Body() {
    std::ifstream in(kGood, std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // Everything after the first 28 bytes of good.dat; ExpectUpdated compares this with the image
    // a receiver ended up holding.
    return {file.begin() + 28, file.end()};
}

class SeveralReceivers : public ::testing::Test, protected test::CliConsole {
  protected:
    // The fixture is one simulated bus on a virtual clock; Plug adds receivers to it in order, and
    // the index that AddReceiver returns is what Receiver(i), SetFaults and the Expect helpers
    // take. As the expected texts show, the first receiver sits on port 1-1 at /sim/hidraw0, the
    // second on 1-2 at /sim/hidraw1, and so on.
    SeveralReceivers() = default;

    size_t Plug(sim::ReceiverConfig config = {}) { return bus.AddReceiver(std::move(config)); }
    // Every tray receiver reports 216 once finished, which is the version ExpectUpdated checks
    // for; receivers plugged any other way fail that check.
    void Tray(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            Plug({.versionAfterFinish = 216});
        }
    }

    // Every run goes to the same bus, so receiver state and counts such as CountReceived add up
    // across several Run calls within one test.
    int Run(std::vector<std::string> args) { return CliConsole::Run(args, bus); }

    // No report at all went to the node the receiver has now (it never re-enumerated if it was left alone).
    void ExpectUntouched(size_t receiver) const {
        // Checks both the receiver's own record and the bus's wire log, so a frame sent to its
        // node is caught even if the receiver did not take it.
        const sim::ReceiverState r = bus.Receiver(receiver);
        EXPECT_TRUE(r.received.empty()) << r.path;
        for (const auto& w : bus.Wire()) {
            EXPECT_FALSE(w.direction == sim::Direction::Out && w.path == r.path) << r.path;
        }
    }

    // Passes only for a receiver that wrote exactly Body(), finished, came back in normal mode and
    // reports 216.
    void ExpectUpdated(size_t receiver) const {
        const sim::ReceiverState r = bus.Receiver(receiver);
        EXPECT_EQ(r.WrittenImage(), Body()) << r.config.port;
        EXPECT_TRUE(r.finished) << r.config.port;
        EXPECT_EQ(r.mode, sim::Mode::Normal) << r.config.port;
        EXPECT_EQ(r.version, 216u) << r.config.port;
    }

    // Declared before bus on purpose: members are built in declaration order, and bus is built
    // with a reference to clock, so clock must already exist.
    VirtualClock clock;
    sim::SimBus bus{clock};
};

TEST_F(SeveralReceivers, PortIsFollowedThroughBootModeAndBack) {
    // A receiver already in boot mode comes first: "the first boot-mode receiver that appears" would be it.
    Plug({.startMode = sim::Mode::Boot});
    Plug();
    // Third receiver plugged, so it lands on port 1-3, the port the flash names; the two before it
    // must stay untouched, including the one already in boot mode.
    const size_t chosen = Plug({.versionAfterFinish = 216});
    // Saved before the run because the node changes: the receiver shows up at a new path in boot
    // mode and at yet another once back in normal mode, as the last two checks require.
    const std::string before = bus.Receiver(chosen).path;

    ASSERT_EQ(Run({"--json", "flash", kGood, "--yes", "--port", "1-3"}), 0) << err.str();
    ExpectUpdated(chosen);
    ExpectUntouched(0);
    ExpectUntouched(1);
    const json j = json::parse(out.str());
    EXPECT_EQ(j["receiver"]["port"], "1-3");
    EXPECT_EQ(j["receiver"]["path"], before);
    EXPECT_NE(j["boot_path"], before) << "it re-enumerated in boot mode";
    EXPECT_EQ(j["new_version"], "2.16");
    EXPECT_NE(bus.Receiver(chosen).path, j["boot_path"]) << "and again in normal mode";
}

TEST_F(SeveralReceivers, ChoosingOneOfTwo) {
    Plug({.version = 210});
    Plug({.version = 215});
    const struct {
        std::vector<std::string> args;
        int exit;
        const char* text;  // in stdout or stderr
    } cases[] = {
        {{"flash", kGood, "--yes"},
         2,
         "flash: 2 receivers present (1-1 /sim/hidraw0 normal, 1-2 /sim/hidraw1 normal): choose one with "
         "--port "
         "PORT or --device NODE, or write them all with --all\n"},
        {{"flash", kGood, "--yes", "--port", "9-9"}, 3, "flash: no receiver on port 9-9\n"},
        {{"flash", kGood, "--yes", "--device", "/sim/hidraw7"}, 3, "flash: no receiver at /sim/hidraw7\n"},
        {{"flash", kGood, "--port", "1-1", "--device", "/sim/hidraw0"}, 2, "excludes"},
        {{"flash", kGood, "--all", "--port", "1-1"}, 2, "excludes"},
        {{"info", "--port", "1-2"}, 0, "version:  2.15\n"},
        {{"info", "--device", "/sim/hidraw0"}, 0, "version:  2.10\n"},
        {{"info"}, 0, "version:  2.10\n"},  // info keeps to the first
    };
    for (const auto& c : cases) {
        // The last argument tells the cases apart, since several share their first ones.
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(Run(c.args), c.exit);
        EXPECT_NE((out.str() + err.str()).find(c.text), std::string::npos) << out.str() << err.str();
    }
    // None of the rejected choices and none of the info runs may ask either receiver to enter boot
    // mode.
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(bus.Receiver(i).CountReceived(CMD_ENTER_BOOT), 0u);
    }

    // Naming the second node writes that receiver alone; the first still gets no boot request.
    ASSERT_EQ(Run({"flash", kGood, "--yes", "--device", "/sim/hidraw1"}), 0) << err.str();
    EXPECT_TRUE(bus.Receiver(1).finished);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 0u);
}

// 8 receivers, one of which is pulled out halfway through its write.
class FlashAll : public SeveralReceivers {
  protected:
    // Index 5 counting from 0 is the sixth receiver, hence port 1-6.
    static constexpr size_t kPulled = 5;  // port 1-6

    void SetUp() override {
        Tray(8);
        // Receiver 1-6 is removed from the bus when it gets a write at occurrence 50, partway
        // through its image.
        bus.SetFaults(kPulled,
                      {{.kind = sim::FaultKind::Disconnect, .command = CMD_WRITE, .occurrence = 50}});
    }
    void ExpectSevenUpdated() const {
        for (size_t i = 0; i < 8; ++i) {
            if (i != kPulled) {
                ExpectUpdated(i);
            }
        }
        // The pulled receiver neither finished nor is present any more, so the other seven were
        // written in spite of it.
        EXPECT_FALSE(bus.Receiver(kPulled).finished);
        EXPECT_FALSE(bus.Receiver(kPulled).present);
    }
};

TEST_F(FlashAll, TableAndProgressSayWhichFailed) {
    // A single failing receiver makes the whole run end with 1.
    ASSERT_EQ(Run({"flash", kGood, "--all", "--yes"}), 1) << err.str();
    ExpectSevenUpdated();

    std::istringstream lines(out.str());
    std::vector<std::string> table;
    std::string progress;
    for (std::string line; std::getline(lines, line);) {
        (line.rfind("progress ", 0) == 0 ? progress += line + "\n" : (table.push_back(line), progress));
    }
    // Counts the table lines that begin with `prefix`; each expected row must appear exactly once.
    const auto row = [&](const std::string& prefix) {
        return std::count_if(table.begin(), table.end(),
                             [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(row("PORT  RESULT  OLD   NEW   TIME"), 1) << out.str();
    for (int port = 1; port <= 8; ++port) {
        const std::string p = "1-" + std::to_string(port);
        SCOPED_TRACE(p);
        const bool pulled = port == kPulled + 1;
        // The spacing must match the table's columns exactly; a failed row shows "-" under NEW.
        EXPECT_EQ(row(p + (pulled ? "   failed  2.10  -     " : "   ok      2.10  2.16  ")), 1) << out.str();
        // Only the receivers that finished reach 100%. All of them, the pulled one included, must
        // reach 10%, because it was pulled at chunk 51 of 109, about 46% of the way.
        EXPECT_EQ(progress.find("progress " + p + " 100%\n") != std::string::npos, !pulled);
        EXPECT_NE(progress.find("progress " + p + " 10%\n"), std::string::npos);
    }
    // The failure detail is its own table row; it gives the step, the chunk, its offset and the
    // cause.
    EXPECT_EQ(row("1-6: step 9, chunk 51 of 109 (offset 2300): the receiver is gone"), 1) << out.str();
    // stderr carries only a one-line summary naming the failed ports.
    EXPECT_EQ(err.str(), "flash: 1 of 8 receivers failed: 1-6\n");
}

TEST_F(FlashAll, JsonHasOneObjectPerReceiver) {
    ASSERT_EQ(Run({"--json", "flash", kGood, "--all", "--yes"}), 1) << err.str();
    ExpectSevenUpdated();
    const json j = json::parse(out.str());
    EXPECT_EQ(j["exit_code"], 1);
    EXPECT_EQ(j["error_kind"], "receiver_failed");
    ASSERT_EQ(j["receivers"].size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const json& r = j["receivers"][i];
        SCOPED_TRACE(r.dump());
        EXPECT_EQ(r["port"], "1-" + std::to_string(i + 1));
        EXPECT_EQ(r["old_version"], "2.10");
        if (i == kPulled) {
            EXPECT_EQ(r["ok"], false);
            EXPECT_EQ(r["exit_code"], 1);
            EXPECT_EQ(r["error_kind"], "receiver_failed");
            EXPECT_TRUE(r["new_version"].is_null());
            // The pulled receiver acknowledged fewer than the 5000 bytes of the image; each
            // finished one acknowledged all of them.
            EXPECT_LT(r["acknowledged"], 5000);
        } else {
            EXPECT_EQ(r["ok"], true);
            EXPECT_EQ(r["new_version"], "2.16");
            EXPECT_EQ(r["acknowledged"], 5000);
        }
    }
}

TEST_F(SeveralReceivers, AllStopsEveryWorkerOnCtrlC) {
    Tray(4);
    // Pressed once any receiver has taken ten chunks; every worker stops at its next chunk or wait.
    interrupted = [this] {
        for (size_t i = 0; i < 4; ++i) {
            if (bus.Receiver(i).CountReceived(CMD_WRITE) >= 10) {
                return true;
            }
        }
        return false;
    };
    ASSERT_EQ(Run({"--json", "flash", kGood, "--all", "--yes"}), 5) << err.str();
    const json j = json::parse(out.str());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(j["receivers"][i]["error_kind"], "cancelled");
        EXPECT_EQ(bus.Receiver(i).CountReceived(CMD_FINISH), 0u);
        // A worker may send at most one more chunk after the stop, so 11 is the limit; no receiver
        // is ever told to finish.
        EXPECT_LE(bus.Receiver(i).CountReceived(CMD_WRITE), 11u);
    }
}

// On a terminal the workers share one board, one line per receiver; each redraw moves the cursor
// up two lines, "\x1b[2A", one line for each of the two receivers.
TEST_F(SeveralReceivers, AllDrawsOneLinePerReceiverOnATerminal) {
    Tray(2);
    stdoutIsTerminal = true;
    ASSERT_EQ(Run({"flash", kGood, "--all", "--yes"}), 0) << err.str();
    const std::string o = out.str();
    EXPECT_NE(o.find("\x1b[2A"), std::string::npos) << "the board is redrawn in place";
    // Only the last redraw is checked; it must show both at 100% followed by "done". Terminal mode
    // prints no plain "progress" lines at all.
    const auto last = o.rfind("\x1b[2A");
    const std::string board = o.substr(last);
    for (const char* line :
         {"1-1 [####################] 100%  5000/5000 bytes", "1-2 [####################] 100%"}) {
        EXPECT_NE(board.find(line), std::string::npos) << board;
    }
    EXPECT_NE(board.find("done\n"), std::string::npos) << board;
    EXPECT_EQ(o.find("progress "), std::string::npos);
}

TEST_F(SeveralReceivers, AllAsksOnceForThemAll) {
    Tray(2);
    const std::string shown = "file:     " + kGood +
                              ", version 2.16, 5000 bytes\n"
                              "receiver: 1-1 /sim/hidraw0 normal\n"
                              "receiver: 1-2 /sim/hidraw1 normal\n";
    // One question covers every receiver, and it counts them.
    const std::string question = "Write this firmware into 2 receivers? [y/N] ";
    const struct {
        bool terminal;
        const char* answer;
        const char* error;
    } refused[] = {
        {true, "n\n", "flash: cancelled; nothing was changed\n"},
        {true, "", "flash: cancelled; nothing was changed\n"},
        {false, "y\n",
         "flash: not confirmed: standard input is not a terminal; pass --yes to write without asking\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        stdinIsTerminal = c.terminal;
        // The previous answer left the stream at its end; without clear() the new text could not
        // be read.
        in.clear();
        in.str(c.answer);
        EXPECT_EQ(Run({"flash", kGood, "--all"}), 5);
        // The question is printed only when stdin is a terminal. Without a terminal the run is
        // refused even though "y" was waiting, and --yes is needed. An empty answer on a terminal
        // counts as no. Every refusal ends with 5 and writes nothing.
        EXPECT_EQ(out.str(), shown + (c.terminal ? question : ""));
        EXPECT_EQ(err.str(), c.error);
        ExpectUntouched(0);
        ExpectUntouched(1);
    }

    stdinIsTerminal = true;
    in.clear();
    in.str("y\n");
    ASSERT_EQ(Run({"flash", kGood, "--all"}), 0) << err.str();
    // The file and receiver summary followed by the question must open stdout.
    EXPECT_EQ(out.str().rfind(shown + question, 0), 0u) << out.str();
    ExpectUpdated(0);
    ExpectUpdated(1);
}

TEST_F(SeveralReceivers, AllLooksForReceiversThenJudgesTheFileBeforeTouchingAny) {
    const std::string wrongType = std::string(test::CliFixtureDir()) + "/wrong_type.dat";
    const std::string missing = std::string(test::CliFixtureDir()) + "/missing.dat";
    // With no receiver present the file is not looked at.
    EXPECT_EQ(Run({"flash", missing, "--all", "--yes"}), 3);
    EXPECT_EQ(err.str(), "flash: no receiver found\n");

    Tray(2);
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {wrongType, "flash: " + wrongType + " rejected: the firmware type is 0x00006009, expected 0x600A\n"},
        {missing, "flash: cannot read " + missing + ": cannot open \"" + missing + "\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // With receivers present, a bad or unreadable file ends the run with 4 before any receiver
        // gets a frame or anything is printed to stdout.
        EXPECT_EQ(Run({"flash", c.file, "--all", "--yes"}), 4);
        EXPECT_EQ(err.str().rfind(c.error, 0), 0u) << err.str();
        EXPECT_EQ(out.str(), "");
        ExpectUntouched(0);
        ExpectUntouched(1);
    }
}

// A backend that cannot tell the USB port of one interface.
class PortUnknownAt final : public HidBus {
  public:
    // Wraps another bus and passes every call through to it; the one change is that Enumerate
    // blanks the port of the interface at `m_path`.
    PortUnknownAt(HidBus& inner, std::string path) : m_inner(inner), m_path(std::move(path)) {}
    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override {
        auto list = m_inner.Enumerate();
        // A failed enumeration comes back empty and is passed on as it is.
        if (list) {
            for (auto& itf : *list) {
                if (itf.path == m_path) {
                    itf.port.clear();
                }
            }
        }
        return list;
    }
    OpenResult Open(const std::string& path) override { return m_inner.Open(path); }
    std::unique_ptr<DeviceMonitor> CreateMonitor() override { return m_inner.CreateMonitor(); }
    Clock& GetClock() override { return m_inner.GetClock(); }

  private:
    HidBus& m_inner;
    const std::string m_path;
};

TEST_F(SeveralReceivers, AllLeavesAReceiverWithoutAPortAndWritesTheOthers) {
    Tray(2);
    // Given this factory, CliConsole::Run builds its bus from it rather than using the fixture's
    // bus, so the flash sees the port blanked.
    ASSERT_EQ(CliConsole::Run({"flash", kGood, "--all", "--yes"},
                              [this](const cli::BusRequest&) {
                                  return std::make_unique<PortUnknownAt>(bus, "/sim/hidraw1");
                              }),
              3)
        << err.str();
    ExpectUpdated(0);
    ExpectUntouched(1);
    const std::string o = out.str();
    // The receiver with no port is listed by its node as "not found" and is never written; the run
    // ends with 3 while the other receiver is still updated.
    EXPECT_NE(o.find("\n/sim/hidraw1  not found  -     -     "), std::string::npos) << o;
    EXPECT_NE(o.find("\n/sim/hidraw1: the USB port of /sim/hidraw1 is unknown, so it cannot be followed "
                     "through boot mode; flash it alone with --device\n"),
              std::string::npos)
        << o;
    EXPECT_EQ(err.str(), "flash: 1 of 2 receivers failed: /sim/hidraw1\n");
}

// A receiver that shows a second, silent interface on its port is one receiver to every command: listed
// once, chosen without --port, flashed by one worker with one boot request.
TEST_F(SeveralReceivers, ReceiverWithTwoInterfacesIsOneReceiver) {
    // The bus lists two interfaces for this one receiver, as the next check shows, yet list
    // reports a single receiver.
    Plug({.versionAfterFinish = 216, .silentSecondInterface = true});
    ASSERT_EQ(bus.Enumerate()->size(), 2u);

    ASSERT_EQ(Run({"--json", "list"}), 0) << err.str();
    const json listed = json::parse(out.str());
    ASSERT_EQ(listed["receivers"].size(), 1u) << out.str();
    EXPECT_EQ(listed["receivers"][0]["version"], "2.10");
    EXPECT_EQ(Run({"info"}), 0) << err.str();

    ASSERT_EQ(Run({"flash", kGood, "--yes"}), 0) << err.str();
    ExpectUpdated(0);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 1u);

    ASSERT_EQ(Run({"--json", "flash", kGood, "--all", "--yes"}), 0) << err.str();
    const json all = json::parse(out.str());
    ASSERT_EQ(all["receivers"].size(), 1u) << "one worker";
    EXPECT_EQ(all["receivers"][0]["ok"], true);
    // CountReceived keeps counting across runs: one boot request from the earlier single flash
    // plus one from this --all run makes 2.
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 2u) << "one boot request for this run";
}

// A worker whose flash throws fails that receiver with the internal cause; the others are written.
TEST_F(SeveralReceivers, AllCatchesAWorkerThatThrows) {
    Tray(2);
    // Throws std::bad_alloc when asked to open the given path; every other call goes to the
    // wrapped bus.
    struct ThrowingOpen final : HidBus {
        ThrowingOpen(HidBus& wrapped, std::string at) : inner(wrapped), path(std::move(at)) {}
        std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return inner.Enumerate(); }
        OpenResult Open(const std::string& p) override {
            if (p == path) {
                throw std::bad_alloc();
            }
            return inner.Open(p);
        }
        std::unique_ptr<DeviceMonitor> CreateMonitor() override { return inner.CreateMonitor(); }
        Clock& GetClock() override { return inner.GetClock(); }
        HidBus& inner;
        std::string path;
    };
    ASSERT_EQ(CliConsole::Run({"--json", "flash", kGood, "--all", "--yes"},
                              [this](const cli::BusRequest&) {
                                  // Receiver 0's path is read when the factory runs. Its worker
                                  // fails with an "unexpected exception" error and sends nothing,
                                  // while receiver 1 is still written and the run ends with 1.
                                  return std::make_unique<ThrowingOpen>(bus, bus.Receiver(0).path);
                              }),
              1)
        << err.str();
    const json j = json::parse(out.str());
    ASSERT_EQ(j["receivers"].size(), 2u);
    EXPECT_EQ(j["receivers"][0]["ok"], false);
    EXPECT_NE(j["receivers"][0]["error"].get<std::string>().find("unexpected exception"), std::string::npos)
        << j["receivers"][0]["error"];
    EXPECT_EQ(j["receivers"][1]["ok"], true);
    ExpectUntouched(0);
    ExpectUpdated(1);
}

TEST(SimulatedTray, EveryReceiverOnItsOwnPort) {
    // The simulated tray that the command line builds puts its three receivers on ports 1-1, 1-2
    // and 1-3, in the order listed.
    auto bus = cli::MakeDefaultBus({.simulate = true, .receivers = 3});
    auto list = bus->Enumerate();
    ASSERT_TRUE(list);
    std::vector<std::string> ports;
    for (const auto& itf : *list) {
        ports.push_back(itf.port);
    }
    EXPECT_EQ(ports, (std::vector<std::string>{"1-1", "1-2", "1-3"}));
}

}  // namespace
}  // namespace vorlix
