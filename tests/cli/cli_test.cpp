/*
 * Tests the vorlix-fw command line end to end against a simulated HID bus driven by a virtual
 * clock. CliTest runs each command line through CliConsole and hands it, through a bus factory,
 * either its own SimBus or one a test owns, logging every BusRequest on the way. Tests then judge
 * the exit code, stdout and stderr text, the JSON object and what each simulated receiver
 * accepted. Cases that need an untouched receiver for each case build their own clock and bus
 * inside the loop, because mode, finished and the command log stay on a receiver between runs.
 */
#include "app/cli/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "device/trace_bus.h"
#include "protocol/update_packet.h"
#include "sim/replay_bus.h"
#include "sim/sim_bus.h"
#include "tests/support/borrowed_bus.h"
#include "tests/support/build_paths.h"
#include "tests/support/cli_console.h"
#include "tests/support/firmware_files.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Built once, when the test binary starts.
const std::string kFixtures = test::CliFixtureDir();

std::string Fixture(const std::string& name) {
    return kFixtures + "/" + name;
}

// An unopenable path gives an empty vector rather than an error, so a missing file shows up as a
// size or content mismatch.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Hands the command line a bus that the test keeps, so that the receiver can be looked at afterwards.
using test::BorrowedBus;

// Owns the clock, the bus, a temporary directory and the request log; the console streams,
// terminal flags and the interrupted callback come from CliConsole.
class CliTest : public ::testing::Test, protected test::CliConsole {
  protected:
    CliTest() = default;

    // Lets a subclass change the simulated timing; the default constructor builds the bus with
    // default timing from its member initializer.
    explicit CliTest(sim::SimTiming timing) : bus(clock, timing) {}

    // Receivers get ports 1-1, 1-2 and so on in the order they are plugged, since the config's
    // port is left empty.
    size_t Plug(sim::ReceiverConfig config = {}) { return bus.AddReceiver(std::move(config)); }
    // Boot mode is forced whatever startMode the caller passed.
    size_t PlugBoot(sim::ReceiverConfig config = {}) {
        config.startMode = sim::Mode::Boot;
        return Plug(std::move(config));
    }

    // Runs a command line on the fixture's bus, or on `other`.
    int Run(std::vector<std::string> args, HidBus* other = nullptr) {
        // Each request is logged before the bus is lent, so tests can assert that no bus was asked
        // for; the borrowed wrapper lets the command line own a bus object while the receivers
        // stay with the test.
        return CliConsole::Run(args, [this, other](const cli::BusRequest& r) {
            requests.push_back(r);
            return std::make_unique<BorrowedBus>(other ? *other : bus);
        });
    }

    // Parses all of stdout, so it throws if anything besides one JSON document was printed.
    json Json() const { return json::parse(out.str()); }
    // Looks only at receiver 0; a test that puts another device first must ask bus.Receiver(i)
    // itself.
    size_t Sent(uint16_t command) const { return bus.Receiver(0).CountReceived(command); }

    // Declared before the bus, because members are built in declaration order and the bus takes
    // the clock.
    VirtualClock clock;
    sim::SimBus bus{clock};
    test::TempDir dir;
    std::vector<cli::BusRequest> requests;
};

// --- list and info
// ---------------------------------------------------------------------------------------------

TEST_F(CliTest, ListAndInfoWithoutReceiverExit3) {
    // Another device takes bus index 0 but must not count as a receiver.
    bus.AddOtherDevice(0x046d, 0xc52b);  // a mouse receiver is not ours
    // Both commands must fail the same way: exit 3, nothing on stdout, one line on stderr.
    for (const char* command : {"list", "info"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Run({command}), 3);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), std::string(command) + ": no receiver found\n");
    }
}

// The permission-denied receiver still gets a row, with ? for what could not be read, and list
// still exits 0 with only a warning.
TEST_F(CliTest, ListNamesEveryReceiverWithPortModeAndVersion) {
    bus.AddOtherDevice(0x046d, 0xc52b);
    Plug({.version = 215});
    PlugBoot();
    Plug({.permissionDenied = true});
    ASSERT_EQ(Run({"list"}), 0) << err.str();
    // Version 215 prints as 2.15 because the low 16 bits hold version × 100; the boot-mode row
    // shows dashes since it is not asked.
    EXPECT_EQ(out.str(),
              "PORT  NODE          MODE    ID         TYPE    VERSION\n"
              "1-1   /sim/hidraw1  normal  1d7a:3109  0x600A  2.15\n"
              "1-2   /sim/hidraw2  boot    1d7a:3208  -       -\n"
              "1-3   /sim/hidraw3  normal  1d7a:3109  ?       ?\n");
    EXPECT_NE(err.str().find("list: warning: permission denied opening /sim/hidraw3"), std::string::npos)
        << err.str();
    // Receiver indices count the other device, so the three receivers are 1, 2 and 3.
    EXPECT_EQ(bus.Receiver(1).CountReceived(CMD_GET_INFO), 1u);  // index 0 is the other device
    EXPECT_EQ(bus.Receiver(2).received.size(), 0u) << "a boot-mode receiver is not asked";

    // In JSON the dashes and question marks of the table become nulls.
    ASSERT_EQ(Run({"--json", "list"}), 0);
    const json j = Json();
    EXPECT_EQ(j["command"], "list");
    EXPECT_EQ(j["exit_code"], 0);
    ASSERT_EQ(j["receivers"].size(), 3u);
    EXPECT_EQ(j["receivers"][0], (json{{"port", "1-1"},
                                       {"path", "/sim/hidraw1"},
                                       {"mode", "normal"},
                                       {"id", "1d7a:3109"},
                                       {"type", "0x600A"},
                                       {"version", "2.15"}}));
    EXPECT_EQ(j["receivers"][1]["mode"], "boot");
    EXPECT_EQ(j["receivers"][1]["id"], "1d7a:3208");
    EXPECT_TRUE(j["receivers"][1]["version"].is_null());
    EXPECT_TRUE(j["receivers"][2]["type"].is_null());
}

TEST_F(CliTest, InfoInNormalModeGivesTypeVersionAndBeta) {
    // Bits 16-30 hold beta 3 and the low bits 215, giving version 2.15 beta 3; the set bit 31 must
    // not leak into the beta number.
    Plug({.version = 0x80000000u | (3u << 16) | 215u});  // bit 31 is not part of the version
    ASSERT_EQ(Run({"info"}), 0) << err.str();
    EXPECT_EQ(out.str(),
              "receiver: /sim/hidraw0 (1d7a:3109)\n"
              "mode:     normal\n"
              "type:     0x600A (supported)\n"
              "version:  2.15\n"
              "beta:     3\n");

    ASSERT_EQ(Run({"info", "--json"}), 0);
    const json j = Json();
    EXPECT_EQ(j["mode"], "normal");
    EXPECT_EQ(j["type"], "0x600A");
    EXPECT_EQ(j["version"], "2.15");
    EXPECT_EQ(j["beta"], 3);
    EXPECT_EQ(j["supported"], true);
}

// In boot mode only GET_TYPE is asked, and the version line says it cannot be known.
TEST_F(CliTest, InfoInBootModeAsksTheTypeOnly) {
    PlugBoot();
    ASSERT_EQ(Run({"info"}), 0) << err.str();
    EXPECT_NE(out.str().find("mode:     boot\n"), std::string::npos);
    EXPECT_NE(out.str().find("type:     0x600A (supported)\n"), std::string::npos);
    EXPECT_NE(out.str().find("version:  unknown in boot mode\n"), std::string::npos);
    EXPECT_EQ(Sent(CMD_GET_TYPE), 1u);
    EXPECT_EQ(Sent(CMD_GET_INFO), 0u);
}

// A receiver of another type answers, yet counts as no receiver: exit 3 and error_kind
// no_receiver.
TEST_F(CliTest, InfoOnAnotherTypeExit3) {
    Plug({.deviceType = 0x6009});
    EXPECT_EQ(Run({"--json", "info"}), 3);
    const json j = Json();
    EXPECT_EQ(j["type"], "0x6009");
    EXPECT_EQ(j["supported"], false);
    EXPECT_EQ(j["error_kind"], "no_receiver");
    EXPECT_NE(err.str().find("not the supported 0x600A"), std::string::npos);
}

TEST_F(CliTest, InfoThatGetsNoAnswerExit1) {
    // Count -1 leaves every GET_INFO unanswered, so retries cannot rescue the command.
    Plug({.faults = {{.kind = sim::FaultKind::NoReply, .command = CMD_GET_INFO, .count = -1}}});
    EXPECT_EQ(Run({"info"}), 1);
    EXPECT_NE(err.str().find("info: GET_INFO: "), std::string::npos) << err.str();
}

// --- check
// -----------------------------------------------------------------------------------------------------

TEST_F(CliTest, CheckJudgesEachFixture) {
    // Exit 4 marks a rejected file; the expected line may come from the report on stdout or the
    // error on stderr, so both are searched.
    struct Case {
        const char* file;
        int exit;
        const char* line;  // in the report or in the error
    } cases[] = {
        {"good.dat", 0, "accepted:     yes\n"},
        {"wrong_type.dat", 4, "the firmware type is 0x00006009, expected 0x600A"},
        {"truncated_body.dat", 4, "the body (1000 bytes) runs past the end of the file (628 bytes)"},
        {"short_header.dat", 4, "the file is 20 bytes, shorter than its 28-byte header"},
        {"huge_body_length.dat", 4, "the body (4294967295 bytes) runs past the end of the file (128 bytes)"},
        {"empty_body.dat", 4, "the body length is 0"},
        {"missing.dat", 4, "cannot read "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Run({"check", Fixture(c.file)}), c.exit);
        EXPECT_NE((out.str() + err.str()).find(c.line), std::string::npos) << out.str() << err.str();
        // Every rejection message begins with the command's name.
        if (c.exit != 0) {
            EXPECT_EQ(err.str().rfind("check: ", 0), 0u) << err.str();
        }
    }
}

// The sums are recomputed here from the file, independently of the command, and compared as
// formatted strings.
TEST_F(CliTest, CheckGivesTheSumsOfTheWriteRegion) {
    const auto file = ReadAll(Fixture("good.dat"));
    ASSERT_EQ(file.size(), 28u + 5000u);
    // uint32_t arithmetic makes the sum wrap modulo 2^32; 5000 bytes give exactly 1250 words, so
    // no tail is dropped.
    uint32_t sum = 0;  // the body's little-endian words; 5000 is a multiple of 4
    for (size_t i = 28; i + 4 <= file.size(); i += 4) {
        sum += uint32_t{file[i]} | uint32_t{file[i + 1]} << 8 | uint32_t{file[i + 2]} << 16 |
               uint32_t{file[i + 3]} << 24;
    }
    // Bitwise, least significant bit first; 0xA001 is the reflected form of that CRC's polynomial.
    uint16_t crc = 0xFFFF;  // CRC-16/MODBUS over the first 4096 body bytes
    for (size_t i = 28; i < 28 + 4096; ++i) {
        crc ^= file[i];
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    // "0x%08X" needs 11 bytes with its terminator and "0x%04X" needs 7, so both buffers are large
    // enough.
    char sumHex[16], crcHex[8];
    std::snprintf(sumHex, sizeof sumHex, "0x%08X", sum);
    std::snprintf(crcHex, sizeof crcHex, "0x%04X", crc);

    ASSERT_EQ(Run({"check", "--json", Fixture("good.dat")}), 0) << err.str();
    const json j = Json();
    EXPECT_EQ(j["command"], "check");
    EXPECT_EQ(j["accepted"], true);
    EXPECT_EQ(j["version"], "2.16");
    EXPECT_EQ(j["type"], "0x600A");
    EXPECT_EQ(j["body_length"], 5000);
    EXPECT_EQ(j["write_length"], 5000);
    EXPECT_EQ(j["word_sum"], sumHex);
    EXPECT_EQ(j["crc16"], crcHex);
    EXPECT_EQ(j["sha256"].get<std::string>().size(), 64u);
    // check reads only the file, so the bus factory must never have been called.
    EXPECT_TRUE(requests.empty()) << "check needs no receiver";
}

// A rejected file still reports the type it holds, but no sums are computed for it.
TEST_F(CliTest, CheckRejectionsAreJsonToo) {
    EXPECT_EQ(Run({"--json", "check", Fixture("wrong_type.dat")}), 4);
    const json j = Json();
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["accepted"], false);
    EXPECT_EQ(j["error_kind"], "file_rejected");
    EXPECT_EQ(j["type"], "0x6009");
    EXPECT_FALSE(j.contains("word_sum"));
}

// Each case writes its content as a file and checks the digest that check reports; the
// million-byte case crosses read-block boundaries.
TEST_F(CliTest, Sha256MatchesKnownDigests) {
    struct Case {
        std::string content;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Longer than one read block.
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.size());
        // Every case overwrites the same file name.
        const auto path = dir.Write("f.dat", std::vector<uint8_t>(c.content.begin(), c.content.end()));
        Run({"--json", "check", path});
        EXPECT_EQ(Json()["sha256"], c.digest);
    }
}

// --- flash
// -----------------------------------------------------------------------------------------------------

std::vector<int> ProgressLines(const std::string& text) {
    std::vector<int> p;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (line.rfind("progress ", 0) == 0) {
            // Skips the nine-character "progress " prefix; stoi stops at the '%', so "progress
            // 42%" gives 42.
            p.push_back(std::stoi(line.substr(9)));
        }
    }
    return p;
}

TEST_F(CliTest, FlashSwitchesWritesVerifiesAndReportsTheNewVersion) {
    // versionAfterFinish makes the receiver report 2.16 once the update finishes, so the final
    // version check passes.
    Plug({.versionAfterFinish = 216});
    const std::string file = Fixture("good.dat");
    ASSERT_EQ(Run({"flash", file, "--yes"}), 0) << err.str();

    const auto bytes = ReadAll(file);
    // The receiver must hold exactly the file minus its 28-byte header.
    EXPECT_EQ(bus.Receiver(0).WrittenImage(), std::vector<uint8_t>(bytes.begin() + 28, bytes.end()));
    EXPECT_TRUE(bus.Receiver(0).finished);
    EXPECT_EQ(bus.Receiver(0).mode, sim::Mode::Normal);

    const std::string o = out.str();
    // After the switch the receiver reappears as a new node, hidraw1, where it started as hidraw0.
    for (const char* line :
         {"normal mode, type 0x600A, version 2.10\n", "New firmware 2.16 and current is 2.10\n",
          "switching the receiver to boot mode...\n", "boot mode: /sim/hidraw1 (1d7a:3208) after",
          "verifying...\n", "verified: the receiver's CRC-16 matches the file's\n", "Firmware upgraded!\n",
          "receiver back in normal mode: version 2.16 (the file's is 2.16)\n"}) {
        EXPECT_NE(o.find(line), std::string::npos) << line << "\n---\n" << o;
    }
    // Percentages must rise, never repeat and end at 100.
    const auto progress = ProgressLines(o);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end()) << "one line per percent";
    EXPECT_EQ(progress.back(), 100);
    // A clean flash with a matching version prints no warnings at all.
    EXPECT_EQ(err.str(), "");
}

TEST_F(CliTest, FlashJsonHoldsTheResult) {
    Plug({.versionAfterFinish = 216});
    ASSERT_EQ(Run({"--json", "flash", Fixture("good.dat"), "--yes"}), 0) << err.str();
    const json j = Json();  // stdout holds the object alone; the commentary went to stderr
    EXPECT_EQ(j["command"], "flash");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["receiver"]["version"], "2.10");
    EXPECT_EQ(j["file_version"], "2.16");
    EXPECT_EQ(j["write_length"], 5000);
    // All 5000 bytes of the write region were acknowledged.
    EXPECT_EQ(j["acknowledged"], 5000);
    EXPECT_EQ(j["new_version"], "2.16");
    EXPECT_EQ(j["version_matches"], true);
    EXPECT_TRUE(j["warnings"].empty());
    EXPECT_NE(err.str().find("progress 100%"), std::string::npos);
}

TEST_F(CliTest, FlashWarnsWhenTheVersionDoesNotChange) {
    Plug();  // comes back with its old version
    ASSERT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}), 0) << err.str();
    // Without versionAfterFinish the receiver keeps 2.10; the mismatch is only a warning and the
    // exit stays 0.
    EXPECT_EQ(err.str(), "flash: warning: the receiver reports version 2.10, the file holds 2.16\n");
}

TEST_F(CliTest, FlashWarnsWhenTheReceiverDoesNotComeBack) {
    Plug();
    // A receiver that answers FINISH too late to be read and never leaves boot mode.
    bus.SetFaults(0, {{.kind = sim::FaultKind::Slow, .command = CMD_FINISH, .delay = 1h}});
    // The timeout of 1 prints as "1.00 s" in the warning.
    ASSERT_EQ(Run({"flash", Fixture("good.dat"), "--yes", "--boot-timeout", "1"}), 0) << err.str();
    EXPECT_NE(err.str().find("warning: the receiver did not come back in normal mode within 1.00 s"),
              std::string::npos)
        << err.str();
    // The image was verified before FINISH went unanswered: said once, and the unanswered FINISH only with
    // -v.
    const std::string o = out.str();
    const std::string verified = "verified: the receiver's CRC-16 matches the file's\n";
    const auto first = o.find(verified);
    ASSERT_NE(first, std::string::npos) << o;
    EXPECT_EQ(o.find(verified, first + 1), std::string::npos) << o;
    EXPECT_EQ(o.find("FINISH not answered"), std::string::npos) << o;
}

// A receiver already in boot mode is not sent ENTER_BOOT, and its type is asked once.
TEST_F(CliTest, FlashOfAReceiverInBootModeSaysTheVersionIsUnknown) {
    PlugBoot({.versionAfterFinish = 216});
    ASSERT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}), 0) << err.str();
    EXPECT_NE(out.str().find("already in boot mode: current version unknown"), std::string::npos)
        << out.str();
    EXPECT_EQ(Sent(CMD_ENTER_BOOT), 0u);
    EXPECT_EQ(Sent(CMD_GET_TYPE), 1u);
    EXPECT_TRUE(bus.Receiver(0).finished);
}

// On a terminal the progress lines give way to a bar redrawn with carriage returns.
TEST_F(CliTest, FlashDrawsABarOnATerminal) {
    stdoutIsTerminal = true;
    Plug({.versionAfterFinish = 216});
    ASSERT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}), 0) << err.str();
    EXPECT_EQ(ProgressLines(out.str()), std::vector<int>{});
    // At 100% the bar is full: 30 marks and 5000 of 5000 bytes.
    EXPECT_NE(out.str().find("\r[##############################] 100%  5000/5000 bytes  "),
              std::string::npos);
    EXPECT_NE(out.str().find(" KiB/s  \nverifying"), std::string::npos) << "the bar's line ends at 100%";
}

TEST_F(CliTest, VerboseShowsTheSteps) {
    Plug();
    ASSERT_EQ(Run({"-v", "flash", Fixture("good.dat"), "--yes"}), 0) << err.str();
    // On stderr, so that stdout stays what it is without -v.
    for (const char* line : {"step 4: BEGIN\n", "step 9: writing 5000 bytes\n", "step 11: VERIFY\n",
                             "step 13: FINISH\n", "debug: m_DevicePath:/sim/hidraw0\n"}) {
        EXPECT_NE(err.str().find(line), std::string::npos) << line;
        EXPECT_EQ(out.str().find(line), std::string::npos) << line;
    }
    // Debug lines go to stderr for list as well, keeping stdout free of them.
    ASSERT_EQ(Run({"-v", "list"}), 0) << err.str();
    EXPECT_EQ(out.str().find("debug: "), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("debug: m_DevicePath:"), std::string::npos) << err.str();
}

// With stdin a terminal and no --yes the command asks; only "y" goes on, while "n", an empty line
// and end of input cancel with exit 5.
TEST_F(CliTest, ConfirmationOnATerminal) {
    stdinIsTerminal = true;
    struct Case {
        const char* answer;
        int exit;
    } cases[] = {{"y\n", 0}, {"n\n", 5}, {"\n", 5}, {"", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A fresh bus per case, since the accepted case switches its receiver and would change
        // later cases.
        VirtualClock localClock;
        sim::SimBus localBus(localClock);
        localBus.AddReceiver({.versionAfterFinish = 216});
        // Clears the end-of-file state left by the previous case's read; setting new text alone
        // does not reset it.
        in.clear();
        in.str(c.answer);
        EXPECT_EQ(Run({"flash", Fixture("good.dat")}, &localBus), c.exit);
        EXPECT_NE(out.str().find("Write this firmware into the receiver? [y/N] "), std::string::npos);
        // ENTER_BOOT is sent only when the answer was yes.
        EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_ENTER_BOOT), c.exit == 0 ? 1u : 0u);
        if (c.exit == 5) {
            EXPECT_EQ(err.str(), "flash: cancelled; nothing was changed\n");
        }
    }
}

// Every failure before the boot request leaves the receiver as it was.
TEST_F(CliTest, FlashRefusesBeforeChangingAnything) {
    // Exit codes here: 2 usage, 3 no usable receiver, 4 rejected file, 5 cancelled, 6 permission
    // denied.
    struct Case {
        const char* what;
        sim::ReceiverConfig receiver;
        std::string file;
        std::vector<std::string> extra;
        int exit;
        const char* error;
    } cases[] = {
        {"wrong file type", {}, Fixture("wrong_type.dat"), {"--yes"}, 4, "the firmware type is 0x00006009"},
        {"body past the end",
         {},
         Fixture("truncated_body.dat"),
         {"--yes"},
         4,
         "runs past the end of the file"},
        {"huge body length",
         {},
         Fixture("huge_body_length.dat"),
         {"--yes"},
         4,
         "runs past the end of the file"},
        {"short header", {}, Fixture("short_header.dat"), {"--yes"}, 4, "shorter than its 28-byte header"},
        {"missing file", {}, Fixture("missing.dat"), {"--yes"}, 4, "cannot read "},
        {"no terminal, no --yes",
         {},
         Fixture("good.dat"),
         {},
         5,
         "standard input is not a terminal; pass --yes"},
        {"receiver of another type",
         {.deviceType = 0x6009},
         Fixture("good.dat"),
         {"--yes"},
         3,
         "the receiver's type is 0x6009, not the supported 0x600A"},
        {"permission denied",
         {.permissionDenied = true},
         Fixture("good.dat"),
         {"--yes"},
         6,
         "permission denied opening /sim/hidraw0: install the udev rule 70-vorlix-receiver.rules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock localClock;
        sim::SimBus localBus(localClock);
        localBus.AddReceiver(c.receiver);
        std::vector<std::string> args = {"--json", "flash", c.file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Run(args, &localBus), c.exit);
        EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
        // The JSON object must carry the same exit code as the process, even for refusals.
        EXPECT_EQ(json::parse(out.str())["exit_code"], c.exit);
        // Nothing reached the receiver that would change its mode.
        EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 0u);
        EXPECT_EQ(localBus.Receiver(0).mode, sim::Mode::Normal);
    }
}

TEST_F(CliTest, PermissionDeniedNamesTheReloadCommand) {
    Plug({.permissionDenied = true});
    // Every open fails, so after retrying the command gives up with exit 6 and the reload
    // commands.
    EXPECT_EQ(Run({"info"}), 6);
    EXPECT_NE(err.str().find("sudo udevadm control --reload-rules && sudo udevadm trigger --action=add "
                             "--subsystem-match=hidraw"),
              std::string::npos)
        << err.str();
    // The virtual clock shows how long opens were retried: at least one second, less than two.
    EXPECT_GE(clock.Elapsed(), 1s) << "retried for the first second";
    EXPECT_LT(clock.Elapsed(), 2s);
}

TEST_F(CliTest, PermissionDeniedRightAfterArrivalIsRetried) {
    // udev needs 400 ms after each arrival, in normal and in boot mode.
    Plug({.versionAfterFinish = 216, .permissionDeniedAfterArrival = 400ms});
    // The retries outlast the 400 ms both before the switch and after the receiver reappears in
    // boot mode.
    ASSERT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}), 0) << err.str();
    EXPECT_TRUE(bus.Receiver(0).finished);
    EXPECT_NE(out.str().find("version 2.16 (the file's"), std::string::npos);
}

// Every order --help allows: options before or after FILE, "--opt value" and "--opt=value", --port once per
// value; a missing value is an error that names the option, and nothing is sent then.
TEST_F(CliTest, EveryOptionOrderThatHelpAllows) {
    const std::string good = Fixture("good.dat");
    const struct Case {
        std::vector<std::string> args;
        int exit;
        std::string said;    // in stderr; "" for nothing in particular
        // Counted by FINISH commands across both receivers; port 1-2 is receiver index 1.
        size_t written = 0;  // receivers written (of two, on ports 1-1 and 1-2)
    } cases[] = {
        {{"info", "--port", "1-2"}, 0, ""},
        {{"info", "--port=1-2", "--json"}, 0, ""},
        {{"info", "--port", "--json"}, 2, "--port: needs a port before --json"},
        {{"check", good, "--json"}, 0, ""},
        {{"flash", "--port", "1-2", good, "--yes"}, 0, "", 1},
        {{"flash", good, "--port=1-2", "--yes"}, 0, "", 1},
        {{"flash", "--yes", "--port=1-2", good}, 0, "", 1},
        {{"flash", "--port", "1-2", "--port", "1-1", good, "--yes"},
         2,
         "--port is given once, except with --watch"},
        {{"flash", "--port", "--yes", good}, 2, "--port: needs a port before --yes"},
        {{"flash", good, "--yes", "--port"}, 2, "--port"},
        {{"flash", "--all", good, "--yes"}, 0, "", 2},
        {{"flash", "--yes", good, "--all"}, 0, "", 2},
        {{"flash", "--watch", "--port", "1-1", "--port", "1-2", good, "--yes", "--count", "2"}, 0, "", 2},
        {{"flash", "--watch", "--port", "1-1", "extra", good, "--yes", "--count", "1"}, 2, "not expected"},
        {{"flash", good, "--watch", "--count=1", "--yes", "--port=1-2"}, 0, "", 1},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        VirtualClock caseClock;
        // Two receivers per case, so --all and --watch have more than one to write.
        sim::SimBus two(caseClock);
        two.AddReceiver({.versionAfterFinish = 216});
        two.AddReceiver({.versionAfterFinish = 216});
        // --count with --watch sets how many receivers are written before the run ends.
        EXPECT_EQ(Run(c.args, &two), c.exit) << err.str();
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        EXPECT_EQ(two.Receiver(0).CountReceived(CMD_FINISH) + two.Receiver(1).CountReceived(CMD_FINISH),
                  c.written);
        // A usage error must stop the run before any packet goes out.
        if (c.exit == 2) {
            EXPECT_EQ(two.Receiver(0).received.size() + two.Receiver(1).received.size(), 0u)
                << "nothing sent";
        }
    }
}

TEST_F(CliTest, FlashWithoutReceiverExit3) {
    // An empty bus: no receiver at all.
    EXPECT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}), 3);
    EXPECT_EQ(err.str(), "flash: no receiver found\n");
}

TEST_F(CliTest, ReceiverFailuresExit1WithStepAndReason) {
    // Chunks are 46 bytes here: chunk index 5 starts at 5 × 46 = 230, index 50 at 2300, and 5000
    // bytes need 109 chunks; messages count chunks from 1, the fault's occurrence from 0.
    struct Case {
        const char* what;
        sim::ReceiverConfig receiver;
        const char* error;
    } cases[] = {
        {"chunk not acknowledged",
         {.faults = {{.kind = sim::FaultKind::NoReply, .command = CMD_WRITE, .occurrence = 5}}},
         "flash: step 9, chunk 6 of 109 (offset 230): not acknowledged after 20 reads"},
        {"verification mismatch",
         {.faults = {{.kind = sim::FaultKind::CrcMismatch, .command = CMD_VERIFY}}},
         "flash: step 12, verify the image: CRC mismatch"},
        {"gone during the write",
         {.faults = {{.kind = sim::FaultKind::Disconnect, .command = CMD_WRITE, .occurrence = 50}}},
         "flash: step 9, chunk 51 of 109 (offset 2300): "},
        {"boot mode does not answer GET_TYPE",
         {.faults = {{.kind = sim::FaultKind::NoReply, .command = CMD_GET_TYPE, .count = -1}}},
         "flash: boot mode: GET_TYPE: "},
        // The receiver's fault, not the file's.
        {"a start offset past the body",
         {.beginStartOffset = 0xFFFFFFFF},
         "flash: step 4, BEGIN: the receiver's start offset 4294967295 is not below the body length 5000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock localClock;
        sim::SimBus localBus(localClock);
        localBus.AddReceiver(c.receiver);
        EXPECT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}, &localBus), 1);
        EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
        // No failing case may reach a finished update.
        EXPECT_FALSE(localBus.Receiver(0).finished);
    }
}

TEST_F(CliTest, ReceiverFailureJsonNamesTheStep) {
    Plug({.faults = {{.kind = sim::FaultKind::NoReply, .command = CMD_WRITE, .occurrence = 5}}});
    EXPECT_EQ(Run({"--json", "flash", Fixture("good.dat"), "--yes"}), 1);
    const json j = Json();
    EXPECT_EQ(j["error_kind"], "receiver_failed");
    EXPECT_EQ(j["failure"]["step"], 9);
    EXPECT_EQ(j["failure"]["action"], "chunk 6 of 109 (offset 230)");
    // Only the five chunks before the unanswered sixth count as acknowledged: 5 × 46 = 230 bytes.
    EXPECT_EQ(j["acknowledged"], 230);
}

// The 20 s re-enumeration delay is longer than any boot timeout used here, so boot mode never
// appears in time.
class SlowSwitchTest : public CliTest {
  protected:
    SlowSwitchTest() : CliTest(sim::SimTiming{.reenumerateDelay = 20s}) {}
};

TEST_F(SlowSwitchTest, BootModeTimeoutExit3) {
    Plug();
    // The wait must last the full two seconds and stop before three.
    EXPECT_EQ(Run({"flash", Fixture("good.dat"), "--yes", "--boot-timeout", "2"}), 3);
    EXPECT_EQ(err.str(), "flash: the receiver did not come back in boot mode within 2.00 s\n");
    EXPECT_EQ(Sent(CMD_ENTER_BOOT), 1u);
    EXPECT_GE(clock.Elapsed(), 2s);
    EXPECT_LT(clock.Elapsed(), 3s);
}

TEST_F(SlowSwitchTest, InterruptEndsTheWaitForBootMode) {
    Plug();
    // The callback is polled during the wait and turns true after one second of virtual time,
    // ending it with exit 5.
    interrupted = [this] { return clock.Elapsed() >= 1s; };
    EXPECT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}), 5);
    EXPECT_NE(err.str().find("interrupted while waiting for the receiver in boot mode"), std::string::npos);
    EXPECT_LT(clock.Elapsed(), 2s);
}

TEST_F(CliTest, InterruptStopsAtAChunkBoundaryAndFlashAgainRecovers) {
    Plug({.versionAfterFinish = 216});
    // Turns true once ten WRITE commands have been accepted, so the run stops before the eleventh
    // chunk.
    interrupted = [this] { return bus.Receiver(0).CountReceived(CMD_WRITE) >= 10; };
    EXPECT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}), 5);
    EXPECT_EQ(
        err.str(),
        "flash: interrupted before chunk 11 of 109; the receiver stays in boot mode, and running flash again "
        "recovers it\n");
    EXPECT_EQ(Sent(CMD_WRITE), 10u);
    EXPECT_EQ(Sent(CMD_FINISH), 0u);
    // The receiver is left in boot mode with no FINISH sent.
    EXPECT_EQ(bus.Receiver(0).mode, sim::Mode::Boot);

    // An empty callback lets the second run go through, and it must complete the same image.
    interrupted = {};
    ASSERT_EQ(Run({"flash", Fixture("good.dat"), "--yes"}), 0) << err.str();
    EXPECT_TRUE(bus.Receiver(0).finished);
    const auto bytes = ReadAll(Fixture("good.dat"));
    EXPECT_EQ(bus.Receiver(0).WrittenImage(), std::vector<uint8_t>(bytes.begin() + 28, bytes.end()));
}

// --simulate takes no real bus: the request carries the flag and the version the simulated
// receiver should report, taken from the file.
TEST_F(CliTest, SimulateAsksForTheFilesVersion) {
    Plug();
    Run({"--simulate", "flash", Fixture("good.dat"), "--yes"});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].simulate);
    EXPECT_EQ(requests[0].versionAfterFinish, std::optional<uint32_t>(216));
}

// --- usage, help, trace
// -----------------------------------------------------------------------------------------

TEST_F(CliTest, AnExceptionBelowTheCommandEndsItWithExit1AndItsReason) {
    // The factory throws below the command; the command line must catch it and end with exit 1 and
    // the exception's text.
    EXPECT_EQ(CliConsole::Run({"info"},
                              [](const cli::BusRequest&) -> std::unique_ptr<HidBus> {
                                  throw std::system_error(std::make_error_code(std::errc::no_such_device),
                                                          "planted");
                              }),
              1);
    EXPECT_NE(err.str().find("vorlix-fw: unexpected exception: planted"), std::string::npos) << err.str();
}

TEST_F(CliTest, UsageErrorsExit2) {
    // Each of these fails parsing: no arguments, an unknown command, a missing file, a zero or
    // non-numeric timeout, an unknown global option.
    for (std::vector<std::string> args : {std::vector<std::string>{},
                                          {"frobnicate"},
                                          {"check"},
                                          {"flash"},
                                          {"flash", "x.dat", "--boot-timeout", "0"},
                                          {"flash", "x.dat", "--boot-timeout", "soon"},
                                          {"--nope", "list"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(Run(args), 2);
        EXPECT_NE(err.str().find("(see vorlix-fw --help)"), std::string::npos) << err.str();
    }
    // None of them may ask for a bus.
    EXPECT_TRUE(requests.empty());

    // With --json the usage error is still a JSON object with its kind.
    EXPECT_EQ(Run({"--json", "flash"}), 2);
    EXPECT_EQ(Json()["error_kind"], "usage");
}

// Every number option is a finite number in its range, judged before a bus is asked for: nothing is sent.
TEST_F(CliTest, BadNumbersAreRefusedBeforeAnythingIsSent) {
    Plug();
    const std::string file = Fixture("good.dat");
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"flash", file, "--yes", "--boot-timeout", "nan"},
         "--boot-timeout: seconds from 0.05 to 3600, not \"nan\""},
        {{"flash", file, "--yes", "--boot-timeout", "inf"}, "not \"inf\""},
        {{"flash", file, "--yes", "--boot-timeout", "-inf"}, "--boot-timeout"},
        {{"flash", file, "--yes", "--boot-timeout", "0"}, "not \"0\""},
        {{"flash", file, "--yes", "--boot-timeout", "-1"}, "--boot-timeout"},
        {{"flash", file, "--yes", "--boot-timeout", "1e400"}, "not \"1e400\""},
        {{"flash", file, "--yes", "--boot-timeout", "3601"}, "not \"3601\""},
        {{"flash", file, "--yes", "--boot-timeout", "10s"}, "not \"10s\""},
        {{"--simulate", "0", "list"}, "--simulate: a number of receivers from 1 to 64, not \"0\""},
        {{"--simulate", "-1", "list"}, "-1"},
        {{"--simulate", "nan", "list"}, "not \"nan\""},
        {{"--simulate", "65", "list"}, "not \"65\""},
        {{"--simulate", "99999999999999999999", "list"}, "not \"99999999999999999999\""},
        {{"--simulate", "1.5", "list"}, "not \"1.5\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    }
    EXPECT_TRUE(requests.empty()) << "no bus was asked for";
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 0u);
}

// A word the command line does not know is named in the error, not taken for something else.
TEST_F(CliTest, UnknownWordsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"bogus"}, "bogus"},
        {{"--simulate", "fl", "fw.dat"}, "\"fl\""},
        {{"flash", "fw.dat", "--bogus"}, "--bogus"},
        {{"--bogus", "list"}, "--bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_NE(err.str().find(c.named), std::string::npos) << err.str();
        // The error must name the word, not fall back to a generic missing-subcommand message.
        EXPECT_EQ(err.str().find("A subcommand is required"), std::string::npos) << err.str();
    }
    EXPECT_TRUE(requests.empty());
}

// --trace onto the firmware file, by any name for it, is refused before anything is sent, and the file stays.
TEST_F(CliTest, TraceOntoTheFirmwareFileIsRefused) {
    Plug();
    const auto bytes = test::MakeFirmware({.version = 216});
    const std::string file = dir.Write("fw.dat", bytes);
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::create_hard_link(file, dir.path() / "link.dat");
    // The same file by three names: direct, through sub/.. and through a hard link, so a plain
    // string comparison of paths would not catch the last two.
    for (const std::string& trace :
         {file, (dir.path() / "sub" / ".." / "fw.dat").string(), (dir.path() / "link.dat").string()}) {
        SCOPED_TRACE(trace);
        EXPECT_EQ(Run({"--trace", trace, "flash", file, "--yes"}), 2);
        EXPECT_NE(err.str().find("is the firmware file"), std::string::npos) << err.str();
        // The firmware file must be left unchanged byte for byte.
        EXPECT_EQ(ReadAll(file), bytes);
    }
    EXPECT_TRUE(requests.empty());
    // Nothing was sent to the receiver.
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_GET_INFO), 0u);

    // Another file is no firmware file.
    EXPECT_EQ(Run({"--trace", (dir.path() / "t.jsonl").string(), "flash", file, "--yes"}), 0) << err.str();
}

// The trace ends with what the failure was, as a dialog's support log does.
TEST_F(CliTest, TraceHoldsTheFailure) {
    Plug({.faults = {{.kind = sim::FaultKind::NoReply, .command = CMD_WRITE, .occurrence = 5}}});
    const std::string trace = (dir.path() / "t.jsonl").string();
    EXPECT_EQ(Run({"--trace", trace, "flash", Fixture("good.dat"), "--yes"}), 1);
    std::ifstream records(trace);
    std::vector<json> failures;
    for (std::string line; std::getline(records, line);) {
        const json j = json::parse(line);
        if (j["kind"] == "failure") {
            failures.push_back(j);
        }
    }
    // Exactly one failure record is written, however the run ended.
    ASSERT_EQ(failures.size(), 1u);
    const json& f = failures[0];
    EXPECT_EQ(f["path"], "/sim/hidraw1");
    EXPECT_EQ(f["step"], 9);
    EXPECT_EQ(f["step_name"], "write");
    EXPECT_EQ(f["cause"], "not_acknowledged");
    EXPECT_EQ(f["action"], "chunk 6 of 109 (offset 230)");
    // 230 of 5000 bytes is 4.6%, reported as 4.
    EXPECT_EQ(f["percent"], 4);
    EXPECT_NE(f["reason"].get<std::string>().find("not acknowledged"), std::string::npos) << f.dump();

    // A failure before the procedure names the command's error kind.
    EXPECT_EQ(Run({"--trace", trace, "flash", Fixture("wrong_type.dat"), "--yes"}), 4);
    // The trace is read again and its last line must be the failure of the second run.
    std::ifstream again(trace);
    std::string last;
    for (std::string line; std::getline(again, line);) {
        last = line;
    }
    const json j = json::parse(last);
    EXPECT_EQ(j["kind"], "failure");
    EXPECT_EQ(j["cause"], "file_rejected");
    EXPECT_NE(j["reason"].get<std::string>().find("the firmware type is 0x00006009"), std::string::npos);
}

// The README's usage block, from the marker to the next closing fence, must equal --help output
// exactly.
TEST_F(CliTest, ReadmeUsageMatchesHelp) {
    ASSERT_EQ(Run({"--help"}), 0);
    std::ifstream readme(std::string(test::SourceDir()) + "/README.md");
    const std::string text{std::istreambuf_iterator<char>(readme), {}};
    const std::string begin = "<!-- vorlix-fw --help -->\n```\n";
    const auto from = text.find(begin);
    ASSERT_NE(from, std::string::npos) << "README has no usage block";
    // The search starts after the marker, whose own opening fence would otherwise match.
    const auto to = text.find("```\n", from + begin.size());
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), out.str());
}

TEST_F(CliTest, VersionNamesTheProgramAndTheProjectsVersion) {
    ASSERT_EQ(Run({"--version"}), 0);
    // As GNU tools have it: the name and version, a copyright line, a licence line.
    const std::string text = out.str();
    const std::string first = "vorlix-fw " VORLIX_PROJECT_VERSION "\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_NE(text.find("\nCopyright (C) "), std::string::npos) << text;
    EXPECT_NE(text.find("\nLicence: "), std::string::npos) << text;
    // Three newline characters: exactly three lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST_F(CliTest, TraceRecordsEveryReport) {
    Plug({.versionAfterFinish = 216});
    // Keeps the raw reports on the bus so they can be compared with what the trace recorded.
    bus.SetRecordWire(true);
    const auto trace = (dir.path() / "trace.jsonl").string();
    ASSERT_EQ(Run({"--trace", trace, "flash", Fixture("good.dat"), "--yes"}), 0) << err.str();

    std::vector<json> lines;
    std::ifstream file(trace);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(json::parse(line));
    }
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> outHex;
    int64_t last = 0;
    size_t reads = 0;
    for (const auto& l : lines) {
        const std::string kind = l["kind"];
        // Timestamps never go backwards.
        EXPECT_GE(l["t_us"].get<int64_t>(), last);
        last = l["t_us"];
        EXPECT_TRUE(l["path"].get<std::string>().rfind("/sim/hidraw", 0) == 0);
        if (kind == "out") {
            outHex.push_back(l["hex"]);
        } else if (kind == "in" || kind == "timeout" || kind == "gone") {
            ++reads;
            // Every read uses a 200 ms timeout; a received report is 130 hex characters, 65 bytes,
            // and a timeout or departure holds none.
            EXPECT_EQ(l["timeout_ms"], 200);
            EXPECT_EQ(l["hex"].get<std::string>().size(), kind == "in" ? 130u : 0u);
        } else {
            // Any other record must be an open, which has no timeout.
            EXPECT_TRUE(kind == "open") << kind;
            EXPECT_FALSE(l.contains("timeout_ms"));
        }
    }
    // More reads than the 109 chunks, since each chunk waits for its acknowledgement and other
    // steps read too.
    EXPECT_GT(reads, 109u);
    // What the trace says was written is what the receiver was sent.
    std::vector<std::string> wireHex;
    for (const auto& w : bus.Wire()) {
        if (w.direction == sim::Direction::Out) {
            wireHex.push_back(ToHex(w.bytes));
        }
    }
    EXPECT_EQ(outHex, wireHex);
    // The first report sent must begin with the bytes the command line sends first.
    EXPECT_EQ(outHex.front().substr(0, 6), "810401") << "GET_INFO first, report 0x81";
}

TEST_F(CliTest, ATraceReplaysTheSameFlash) {
    Plug({.versionAfterFinish = 216});
    const auto trace = (dir.path() / "trace.jsonl").string();
    ASSERT_EQ(Run({"--trace", trace, "flash", Fixture("good.dat"), "--yes"}), 0) << err.str();

    std::ifstream file(trace);
    // The recorded trace drives a replay bus; the same flash must follow it without divergence and
    // use all of it.
    auto lines = sim::ParseTrace(file);
    ASSERT_TRUE(lines) << lines.error();
    VirtualClock replayClock;
    sim::ReplayBus replay(std::move(*lines), replayClock);
    EXPECT_EQ(CliConsole::Run({"flash", Fixture("good.dat"), "--yes"}, replay), 0) << err.str();
    EXPECT_EQ(replay.Divergence(), "");
    EXPECT_TRUE(replay.Finished());
}

TEST_F(CliTest, TraceFileThatCannotBeWrittenIsAUsageError) {
    Plug();
    // A directory cannot be opened as the trace file, so the run ends as a usage error before
    // GET_INFO is sent.
    EXPECT_EQ(Run({"--trace", dir.path().string(), "info"}), 2);
    EXPECT_NE(err.str().find("cannot write the trace file"), std::string::npos);
    EXPECT_EQ(Sent(CMD_GET_INFO), 0u);
}

}  // namespace
}  // namespace vorlix
