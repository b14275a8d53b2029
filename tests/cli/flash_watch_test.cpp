// The flashing station (flash --watch) on the simulated bus and the virtual clock, with receivers that arrive
// and leave over time. What each receiver was sent is the measure: never written twice in one plug, and one
// of another type never sent anything that changes it.

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "app/cli/cli.h"
#include "app/cli/results_file.h"
#include "app/cli/sha256.h"
#include "protocol/update_packet.h"
#include "sim/sim_bus.h"
#include "tests/support/build_paths.h"
#include "tests/support/cli_console.h"
#include "tests/support/firmware_files.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kGood = std::string(test::CliFixtureDir()) + "/good.dat";  // version 2.16

Clock::TimePoint At(std::chrono::seconds s) {
    return Clock::TimePoint(std::chrono::duration_cast<Clock::Duration>(s));
}

std::vector<uint8_t> Body() {
    std::ifstream in(kGood, std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    return {file.begin() + 28, file.end()};
}

// Only these leave a receiver as it was.
bool Harmless(uint16_t command) {
    return command == CMD_GET_INFO || command == CMD_GET_TYPE;
}

class Station : public ::testing::Test, protected test::CliConsole {
  protected:
    int Run(std::vector<std::string> args) { return CliConsole::Run(args, bus); }

    // The JSON lines on stdout: one per handled receiver, then the summary.
    std::vector<json> Lines() const {
        std::vector<json> lines;
        std::istringstream text(out.str());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }

    size_t Writes(size_t receiver) const { return bus.Receiver(receiver).CountReceived(CMD_FINISH); }

    void ExpectNothingChanging(size_t receiver) const {
        for (const auto& c : bus.Receiver(receiver).received) {
            EXPECT_TRUE(Harmless(c.command))
                << "receiver " << receiver << " was sent 0x" << std::hex << c.command;
        }
    }

    VirtualClock clock;
    sim::SimBus bus{clock};
};

TEST_F(Station, ReceiversArrivingOverTimeAreEachWrittenOnce) {
    bus.AddReceiver({.versionAfterFinish = 216});  // present at the start: an arrival too
    bus.AddReceiverAt({.versionAfterFinish = 216}, At(20s));
    bus.AddReceiverAt({.startMode = sim::Mode::Boot, .versionAfterFinish = 216},
                      At(45s));  // left by a failure

    ASSERT_EQ(Run({"--json", "flash", kGood, "--watch", "--yes", "--count", "3"}), 0) << err.str();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u) << out.str();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Writes(i), 1u);
        EXPECT_EQ(bus.Receiver(i).WrittenImage(), Body());
        EXPECT_EQ(bus.Receiver(i).version, 216u);
        EXPECT_EQ(lines[i]["port"], "1-" + std::to_string(i + 1)) << "in the order they arrived";
        EXPECT_EQ(lines[i]["result"], "ok");
        EXPECT_EQ(lines[i]["new_version"], "2.16");
    }
    EXPECT_EQ(lines[0]["old_version"], "2.10");
    EXPECT_EQ(lines[2]["old_version"], nullptr) << "a recovery has no version to compare";
    EXPECT_EQ(lines[3]["command"], "flash");
    EXPECT_EQ(lines[3]["ok"], true);
    EXPECT_EQ(lines[3]["written"], 3);
    EXPECT_EQ(lines[3]["exit_code"], 0);
}

// One receiver as the version rule and the type check judge it.
TEST_F(Station, EachReceiverIsJudgedBeforeAnythingChangesIt) {
    const struct {
        const char* name;
        sim::ReceiverConfig config;
        std::vector<std::string> flags;
        const char* result;
        int exitCode;
        bool written;
    } cases[] = {
        {"older", {.version = 210}, {}, "ok", 0, true},
        {"current", {.version = 216}, {}, "current", 0, false},
        {"current, reinstalled", {.version = 216}, {"--allow-reinstall"}, "ok", 0, true},
        {"beta of the same version", {.version = 216 | (3u << 16)}, {}, "ok", 0, true},
        {"newer", {.version = 300}, {}, "newer", 5, false},
        {"newer, allowed", {.version = 300}, {"--allow-older"}, "ok", 0, true},
        {"newer, reinstall is not enough", {.version = 300}, {"--allow-reinstall"}, "newer", 5, false},
        {"another type", {.deviceType = 0x1234}, {"--allow-older", "--allow-reinstall"}, "refused", 3, false},
        {"another type in boot mode",
         {.deviceType = 0x1234, .startMode = sim::Mode::Boot},
         {},
         "refused",
         3,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock caseClock;
        sim::SimBus caseBus(caseClock);
        sim::ReceiverConfig config = c.config;
        config.versionAfterFinish = 216;
        caseBus.AddReceiver(config);
        std::vector<std::string> args = {"--json", "flash", kGood, "--watch", "--yes", "--count", "1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::CliConsole console;
        EXPECT_EQ(console.Run(args, caseBus), c.exitCode) << console.err.str();
        const std::string o = console.out.str();
        const json record = json::parse(o.substr(0, o.find('\n')));
        EXPECT_EQ(record["result"], c.result);
        EXPECT_EQ(record["exit_code"], c.exitCode);
        const sim::ReceiverState r = caseBus.Receiver(0);
        EXPECT_EQ(r.CountReceived(CMD_FINISH), c.written ? 1u : 0u);
        if (!c.written) {
            for (const auto& command : r.received) {
                EXPECT_TRUE(Harmless(command.command)) << std::hex << command.command;
            }
            EXPECT_FALSE(record["reason"].get<std::string>().empty());
        }
    }
}

TEST_F(Station, FailedReceiverIsNotRetriedUntilItIsReplugged) {
    const size_t r = bus.AddReceiver(
        {.versionAfterFinish = 216,
         .faults = {{.kind = sim::FaultKind::NoReply, .command = CMD_WRITE, .occurrence = 5, .count = -1}}});
    // Left in boot mode by the failure, it stays plugged in for a minute: no loop of failing updates.
    bus.UnplugAt(r, At(60s));
    bus.ReplugAt(r, At(61s), [](sim::ReceiverState& state) { state.config.faults.clear(); });

    ASSERT_EQ(Run({"--json", "flash", kGood, "--watch", "--yes", "--count", "2"}), 1) << err.str();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << out.str();
    EXPECT_EQ(lines[0]["result"], "failed");
    EXPECT_EQ(lines[0]["exit_code"], 1);
    EXPECT_EQ(lines[1]["result"], "ok") << "the replug is a new plug, recovered from boot mode";
    EXPECT_EQ(lines[1]["old_version"], nullptr);
    EXPECT_EQ(bus.Receiver(r).CountReceived(CMD_PREPARE), 2u) << "one attempt per plug";
    EXPECT_EQ(Writes(r), 1u);
    EXPECT_EQ(bus.Receiver(r).WrittenImage(), Body());
    EXPECT_EQ(lines[2]["failed"], 1);
    EXPECT_EQ(lines[2]["written"], 1);
    EXPECT_EQ(lines[2]["ok"], false);
}

TEST_F(Station, WrittenReceiverIsWrittenAgainOnlyAfterAPlugCycle) {
    const size_t r = bus.AddReceiver({.versionAfterFinish = 216});
    bus.UnplugAt(r, At(60s));
    bus.ReplugAt(r, At(61s));
    // Even with --allow-reinstall its own return after FINISH is part of its run, not a second plug.
    ASSERT_EQ(Run({"--json", "flash", kGood, "--watch", "--yes", "--count", "2", "--allow-reinstall"}), 0)
        << err.str();
    EXPECT_EQ(Writes(r), 2u);
    EXPECT_EQ(bus.Receiver(r).CountReceived(CMD_ENTER_BOOT), 2u);
    EXPECT_GE(clock.Now(), At(61s)) << "the second write waited for the replug";
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["old_version"], "2.16");
}

TEST_F(Station, OnlyTheWatchedPortsAreTouched) {
    const size_t other = bus.AddReceiver({.port = "3-1"});
    const size_t watched = bus.AddReceiverAt({.versionAfterFinish = 216, .port = "3-2"}, At(5s));
    const size_t third = bus.AddReceiverAt({.versionAfterFinish = 216, .port = "3-3"}, At(10s));
    ASSERT_EQ(
        Run({"--json", "flash", kGood, "--watch", "--yes", "--port", "3-2", "--port", "3-3", "--count", "2"}),
        0)
        << err.str();
    EXPECT_TRUE(bus.Receiver(other).received.empty());
    EXPECT_EQ(Writes(watched), 1u);
    EXPECT_EQ(Writes(third), 1u);
}

// A watched port that the machine does not have is most likely mistyped: said at the start, before the
// question, and watched all the same (a hub may be plugged in later).
TEST_F(Station, AWatchedPortThatDoesNotExistIsWarnedAboutAtTheStart) {
    const size_t watched = bus.AddReceiver({.versionAfterFinish = 216, .port = "3-2"});
    stdinIsTerminal = true;
    in.str("n\n");
    ASSERT_EQ(Run({"flash", kGood, "--watch", "--port", "3-2", "--port", "3-9", "--count", "1"}), 5);
    EXPECT_NE(out.str().find("warning:  there is no USB port 3-9 on this machine"), std::string::npos)
        << out.str();
    EXPECT_LT(out.str().find("3-9 on this machine"), out.str().find("Write this firmware"))
        << "before the question";
    EXPECT_EQ(out.str().find("no USB port 3-2"), std::string::npos) << out.str();
    EXPECT_TRUE(bus.Receiver(watched).received.empty()) << "declined";

    ASSERT_EQ(
        Run({"--json", "flash", kGood, "--watch", "--yes", "--port", "3-2", "--port", "3-9", "--count", "1"}),
        0)
        << err.str();
    const json summary = Lines().back();
    ASSERT_EQ(summary["warnings"].size(), 1u) << summary;
    EXPECT_NE(summary["warnings"][0].get<std::string>().find("3-9"), std::string::npos);
    EXPECT_EQ(Writes(watched), 1u);
}

TEST_F(Station, IdleTimeoutCountsOnlyTimeWithNothingPluggedIn) {
    const size_t r = bus.AddReceiver({.versionAfterFinish = 216});
    bus.UnplugAt(r, At(30s));
    ASSERT_EQ(Run({"--json", "flash", kGood, "--watch", "--yes", "--idle-timeout", "5"}), 0) << err.str();
    // Idle from the last scan that saw it, just before it went.
    EXPECT_GE(clock.Now(), At(30s) + 4900ms) << "a receiver left plugged in keeps the station open";
    EXPECT_LT(clock.Now(), At(36s));
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["idle_timeout"], true);
    EXPECT_EQ(lines[1]["handled"], 1);
}

TEST_F(Station, StopRequestFinishesNoNewReceiverAndStopsTheOneInFlight) {
    const size_t first = bus.AddReceiver({.versionAfterFinish = 216});
    const size_t later = bus.AddReceiverAt({.versionAfterFinish = 216}, At(1s));
    interrupted = [this, first] { return bus.Receiver(first).CountReceived(CMD_WRITE) >= 10; };
    ASSERT_EQ(Run({"--json", "flash", kGood, "--watch", "--yes"}), 5) << err.str();
    EXPECT_EQ(Writes(first), 0u);
    EXPECT_LE(bus.Receiver(first).CountReceived(CMD_WRITE), 11u) << "stopped at its next chunk";
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    const json& summary = lines.back();
    EXPECT_EQ(summary["interrupted"], true);
    EXPECT_EQ(summary["exit_code"], 5);
    // The later one may have been started before the stop: then it too stopped at once, unwritten.
    EXPECT_EQ(Writes(later), 0u);
    EXPECT_EQ(lines[0]["result"], "cancelled");
}

TEST_F(Station, NothingIsTouchedWithoutTheOneConfirmation) {
    bus.AddReceiver({.versionAfterFinish = 216});
    bus.AddReceiver({.versionAfterFinish = 216});
    EXPECT_EQ(Run({"flash", kGood, "--watch", "--count", "2"}), 5) << "no terminal and no --yes";
    EXPECT_NE(err.str().find("--yes"), std::string::npos) << err.str();
    stdinIsTerminal = true;
    in.str("n\n");
    EXPECT_EQ(Run({"flash", kGood, "--watch", "--count", "2"}), 5);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(bus.Receiver(i).received.empty());
    }
    in.clear();
    in.str("y\n");
    ASSERT_EQ(Run({"flash", kGood, "--watch", "--count", "2"}), 0) << err.str();
    const std::string o = out.str();
    EXPECT_EQ(o.find("[y/N]"), o.rfind("[y/N]")) << "asked once for all";
    EXPECT_EQ(Writes(0) + Writes(1), 2u);
}

TEST_F(Station, ResultsFileGetsOneLinePerReceiver) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vorlix-station-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const std::string name : {"results.csv", "results.jsonl"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        VirtualClock caseClock;
        sim::SimBus caseBus(caseClock);
        // Two runs append to one file: written, and already current.
        caseBus.AddReceiver({.versionAfterFinish = 216, .serial = "VX-7"});
        caseBus.AddReceiverAt({.deviceType = 0x1234}, At(5s));
        for (int run = 0; run < 2; ++run) {
            test::CliConsole console;
            console.Run(
                {"flash", kGood, "--watch", "--yes", "--count", run == 0 ? "2" : "1", "--results", path},
                caseBus);
        }
        std::ifstream file(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        std::vector<json> records;
        if (name.ends_with(".jsonl")) {
            for (const auto& line : lines) {
                records.push_back(json::parse(line));
            }
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(
                lines[0],
                "time,port,node,result,exit_code,old_version,old_beta,new_version,new_beta,sha256,seconds,"
                "reason,serial,file_version")
                << "one header, for the new file; the fields added since the first files at its end";
            // A reason with a comma in it is quoted; no field here holds a quote.
            for (size_t l = 1; l < lines.size(); ++l) {
                std::vector<std::string> fields;
                std::string field;
                bool quoted = false;
                for (char c : lines[l]) {
                    if (c == '"') {
                        quoted = !quoted;
                    } else if (c == ',' && !quoted) {
                        fields.push_back(field);
                        field.clear();
                    } else {
                        field += c;
                    }
                }
                fields.push_back(field);
                ASSERT_EQ(fields.size(), 14u) << lines[l];
                records.push_back({{"time", fields[0]},
                                   {"port", fields[1]},
                                   {"result", fields[3]},
                                   {"exit_code", std::stoi(fields[4])},
                                   {"old_version", fields[5]},
                                   {"new_version", fields[7]},
                                   {"sha256", fields[9]},
                                   {"reason", fields[11]},
                                   {"serial", fields[12]},
                                   {"file_version", fields[13]}});
            }
        }
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0]["result"], "ok");
        EXPECT_TRUE(std::regex_match(records[0]["time"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")))
            << records[0]["time"];
        EXPECT_EQ(records[0]["old_version"], "2.10");
        EXPECT_EQ(records[0]["new_version"], "2.16");
        EXPECT_EQ(records[0]["sha256"].get<std::string>().size(), 64u);
        EXPECT_EQ(records[0]["serial"], "VX-7");
        EXPECT_EQ(records[1]["serial"], "") << "a receiver without a serial number";
        for (const auto& record : records) {
            EXPECT_EQ(record["file_version"], "2.16");
        }
        EXPECT_EQ(records[1]["result"], "refused");
        EXPECT_EQ(records[1]["exit_code"], 3);
        EXPECT_NE(records[1]["reason"].get<std::string>().find("0x1234"), std::string::npos);
        EXPECT_EQ(records[2]["result"], "current") << "the second run found it written";
        EXPECT_EQ(records[2]["port"], "1-1");
    }
    std::filesystem::remove_all(dir);
}

// A row says ok only for a receiver seen back in normal mode with the file's version; one written and
// verified that comes back with another version is unconfirmed, says what it reported, and fails the run. The
// SHA-256 is that of the image written.
TEST_F(Station, OkOnlyForAReceiverBackWithTheFilesVersion) {
    bus.AddReceiver({.versionAfterFinish = 216});
    bus.AddReceiverAt({}, At(20s));  // comes back with the version it had
    ASSERT_EQ(Run({"--json", "flash", kGood, "--watch", "--yes", "--count", "2"}), 1) << err.str();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << out.str();
    EXPECT_EQ(lines[0]["result"], "ok");
    EXPECT_EQ(lines[1]["result"], "unconfirmed");
    EXPECT_EQ(lines[1]["exit_code"], 1);
    EXPECT_EQ(lines[1]["new_version"], "2.10");
    EXPECT_NE(
        lines[1]["reason"].get<std::string>().find("the receiver reports version 2.10, the file holds 2.16"),
        std::string::npos)
        << lines[1]["reason"];
    EXPECT_EQ(Writes(1), 1u);

    test::TempDir dir;
    const std::string body = dir.Write("body.bin", Body());
    const auto expected = cli::Sha256File(body);
    ASSERT_TRUE(expected) << expected.error();
    EXPECT_EQ(lines[0]["sha256"], *expected) << "of the image written";
}

// The operator swaps receivers on a port while the one written there is away after FINISH: the one that
// arrives is identified before it is taken for the one expected back. Another type, a version that is neither
// the file's nor the old one, or another serial number: a plug of its own, with its own row, and the row of
// the one written says it was not seen back.
TEST_F(Station, AnotherReceiverOnThePortDuringTheComeBackIsANewPlug) {
    const struct {
        const char* what;
        sim::ReceiverConfig other;
        const char* said;  // in the first one's reason
        const char* itsResult;
        size_t itsWrites;
        int exit;  // the worse of the two: the first one unconfirmed (1), a refusal (3)
    } cases[] = {
        {"another type", {.deviceType = 0x1234}, "type 0x1234", "refused", 0, 3},
        {"another version", {.version = 205, .versionAfterFinish = 216}, "version 2.05", "ok", 1, 1},
        {"another serial number", {.version = 216, .serial = "VX-B"}, "serial number VX-B", "current", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock slowClock;
        // Two seconds off the bus at each change of mode: the swap falls into the wait for its return.
        sim::SimBus slow(slowClock, {.reenumerateDelay = 2s});
        const size_t first = slow.AddReceiver({.versionAfterFinish = 216, .port = "1-1", .serial = "VX-A"});
        slow.PullAt(first, At(3s));
        sim::ReceiverConfig other = c.other;
        other.port = "1-1";
        const size_t second = slow.AddReceiverAt(other, At(3s));

        ASSERT_EQ(CliConsole::Run({"--json", "flash", kGood, "--watch", "--yes", "--count", "2"}, slow),
                  c.exit)
            << err.str();
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 3u) << out.str();
        EXPECT_EQ(slow.Receiver(first).CountReceived(CMD_FINISH), 1u);
        EXPECT_EQ(lines[0]["serial"], "VX-A");
        EXPECT_EQ(lines[0]["result"], "unconfirmed");
        EXPECT_EQ(lines[0]["new_version"], nullptr) << "what came back is not its version";
        const std::string reason = lines[0]["reason"];
        EXPECT_NE(reason.find("not seen back"), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.said), std::string::npos) << reason;
        EXPECT_EQ(lines[1]["port"], "1-1");
        EXPECT_EQ(lines[1]["serial"], c.other.serial);
        EXPECT_EQ(lines[1]["result"], c.itsResult) << lines[1]["reason"];
        EXPECT_EQ(slow.Receiver(second).CountReceived(CMD_FINISH), c.itsWrites);
        for (const auto& line : {lines[0], lines[1]}) {
            EXPECT_EQ(line["file_version"], "2.16");
        }
    }
}

TEST_F(Station, AnotherTypeOnThePortDuringTheBootWaitIsANewPlug) {
    VirtualClock slowClock;
    // The first receiver leaves at the boot request and is gone for good; before its boot-mode self could
    // come back, a receiver of another type turns up on the port in boot mode.
    sim::SimBus slow(slowClock, {.reenumerateDelay = 2s});
    const size_t first = slow.AddReceiver({.versionAfterFinish = 216, .port = "1-1", .serial = "VX-A"});
    slow.PullAt(first, At(1s));
    const size_t second =
        slow.AddReceiverAt({.deviceType = 0x1234, .startMode = sim::Mode::Boot, .port = "1-1"}, At(1s));

    CliConsole::Run({"--json", "flash", kGood, "--watch", "--yes", "--count", "2"}, slow);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << out.str() << err.str();
    EXPECT_EQ(lines[0]["serial"], "VX-A");
    EXPECT_EQ(lines[0]["result"], "failed") << "not refused: it was of the supported type";
    const std::string reason = lines[0]["reason"];
    EXPECT_NE(reason.find("not seen back"), std::string::npos) << reason;
    EXPECT_NE(reason.find("type 0x1234"), std::string::npos) << reason;
    EXPECT_EQ(lines[1]["port"], "1-1");
    EXPECT_EQ(lines[1]["result"], "refused") << lines[1]["reason"];
    EXPECT_EQ(slow.Receiver(first).CountReceived(CMD_PREPARE), 0u);
    EXPECT_EQ(slow.Receiver(second).CountReceived(CMD_PREPARE), 0u)
        << "a receiver of another type is left alone";
}

TEST_F(Station, UnwritableResultsFileStopsBeforeAnyReceiverIsTouched) {
    bus.AddReceiver({.versionAfterFinish = 216});
    EXPECT_EQ(Run({"flash", kGood, "--watch", "--yes", "--results", "/nonexistent-dir/results.csv"}), 2);
    EXPECT_NE(err.str().find("cannot write the results file"), std::string::npos) << err.str();
    EXPECT_EQ(Run({"flash", kGood, "--watch", "--yes", "--results", kGood}), 2) << "not over the firmware";
    EXPECT_TRUE(bus.Receiver(0).received.empty());
    EXPECT_EQ(std::filesystem::file_size(kGood), Body().size() + 28);
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

#ifdef __linux__
// Where the records may go, judged before anything is asked or touched: a regular file (or one to be made),
// never a FIFO (with a reader or without: no row may go into a pipe, nor the watch wait for one), a device, a
// terminal, the trace's own file; CSV or JSON Lines by the name, in any case. A declined confirmation makes
// no file. A file whose last line is unterminated is continued on a line of its own.
TEST_F(Station, ResultsPathsAreJudgedBeforeAnythingIsTouched) {
    test::TempDir dir;
    const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    ASSERT_EQ(mkfifo(at("no-reader.csv").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(at("reader.csv").c_str(), 0600), 0);
    const int reader = open(at("reader.csv").c_str(), O_RDONLY | O_NONBLOCK);  // a `cat` on the other end
    ASSERT_GE(reader, 0);
    std::filesystem::create_symlink("/dev/stdout", at("stdout.csv"));
    std::filesystem::create_symlink("/dev/full", at("full.jsonl"));
    std::filesystem::create_symlink(kGood, at("firmware.csv"));
    { std::ofstream(at("unterminated.csv"), std::ios::binary) << "x"; }

    const struct Case {
        std::vector<std::string> args;  // before the station's own
        std::string path;
        int exit;
        std::string said;
        std::string starts;  // the file afterwards, its beginning; "-" for no file
    } cases[] = {
        {{}, at("no-reader.csv"), 2, "it is no regular file", ""},
        {{}, at("reader.csv"), 2, "it is no regular file", ""},
        {{}, "/dev/stdout", 2, "must end in .csv (CSV) or .jsonl (JSON Lines)", ""},
        {{}, at("stdout.csv"), 2, "it is no regular file", ""},
        {{}, at("full.jsonl"), 2, "it is no regular file", ""},
        {{}, at("r.txt"), 2, "must end in .csv (CSV) or .jsonl (JSON Lines)", "-"},
        {{"--trace", at("both.csv")}, at("both.csv"), 2, "is the results file", "-"},
        {{}, at("firmware.csv"), 2, "is the firmware file", ""},
        {{}, at("r.json"), 0, "", "{\"time\":"},
        {{}, at("r.JSONL"), 0, "", "{\"time\":"},
        {{}, at("r.CSV"), 0, "", "time,port,node,result,"},
        {{}, at("unterminated.csv"), 0, "", "x\n20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VirtualClock caseClock;
        sim::SimBus caseBus(caseClock);
        caseBus.AddReceiver({.versionAfterFinish = 216});
        std::vector<std::string> args = c.args;
        for (const char* a : {"flash", kGood.c_str(), "--watch", "--yes", "--count", "1", "--results"}) {
            args.push_back(a);
        }
        args.push_back(c.path);
        EXPECT_EQ(CliConsole::Run(args, caseBus), c.exit) << err.str();
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        if (c.exit != 0) {
            EXPECT_TRUE(caseBus.Receiver(0).received.empty());
        }
        if (c.starts == "-") {
            EXPECT_FALSE(std::filesystem::exists(c.path));
        } else if (!c.starts.empty()) {
            EXPECT_EQ(Contents(c.path).rfind(c.starts, 0), 0u) << Contents(c.path);
        }
    }
    close(reader);
    EXPECT_EQ(std::filesystem::file_size(kGood), Body().size() + 28);

    bus.AddReceiver({.versionAfterFinish = 216});
    in.str("n\n");
    stdinIsTerminal = true;
    EXPECT_EQ(Run({"flash", kGood, "--watch", "--results", at("declined.csv")}), 5) << err.str();
    EXPECT_FALSE(std::filesystem::exists(at("declined.csv"))) << "made although nothing was confirmed";
}

// A disk that fills up in the middle of a shift (here a file size limit, which fails a write as a full disk
// does, part of the way into a line): the row that could not be written is cut back off, so the file ends
// with its last whole row; the message names the receiver and the reason; no receiver is started after it,
// and the run does not end as a success.
TEST_F(Station, ARowThatCannotBeWrittenIsCutBackAndNamed) {
    test::TempDir dir;
    const auto path = (dir.path() / "results.csv").string();
    bus.AddReceiver({.versionAfterFinish = 216});
    bus.AddReceiverAt({.versionAfterFinish = 216}, At(30s));
    bus.AddReceiverAt({.versionAfterFinish = 216}, At(60s));

    // Room for the header and one row, and half of the next.
    const size_t header = cli::RecordCsvHeader().size() + 1;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit small = before;
    small.rlim_cur = header + 200;  // a row is about 150 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = Run({"flash", kGood, "--watch", "--yes", "--count", "3", "--results", path});
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(code, 2) << err.str();
    EXPECT_NE(
        err.str().find("the row of the receiver on 1-2 could not be written to " + path + ": file too large"),
        std::string::npos)
        << err.str();
    const std::string rows = Contents(path);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), '\n') << "ends with a whole row:\n" << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
    EXPECT_NE(rows.find(",1-1,"), std::string::npos) << rows;
    EXPECT_EQ(Writes(0), 1u);
    EXPECT_EQ(Writes(1), 1u);
    EXPECT_TRUE(bus.Receiver(2).received.empty()) << "started after a record was lost";
}
#endif

TEST_F(Station, BoardOnATerminalAndEventLinesElsewhere) {
    bus.AddReceiver({.versionAfterFinish = 216});
    bus.AddReceiverAt({.version = 216}, At(30s));
    stdoutIsTerminal = true;
    ASSERT_EQ(Run({"flash", kGood, "--watch", "--yes", "--count", "2"}), 0) << err.str();
    const std::string board = out.str();
    EXPECT_NE(board.find("\x1b["), std::string::npos) << "drawn in place";
    EXPECT_NE(board.find("waiting for receivers"), std::string::npos);
    EXPECT_NE(board.find("ok 1  failed 0  skipped 1  refused 0"), std::string::npos);
    EXPECT_NE(board.find("1-1        ok        2.10 -> 2.16"), std::string::npos) << board;

    VirtualClock plainClock;
    sim::SimBus plain(plainClock);
    plain.AddReceiver({.versionAfterFinish = 216});
    stdoutIsTerminal = false;
    test::CliConsole plainConsole;
    ASSERT_EQ(plainConsole.Run({"flash", kGood, "--watch", "--yes", "--count", "1"}, plain), 0)
        << plainConsole.err.str();
    const std::string log = plainConsole.out.str();
    EXPECT_EQ(log.find("\x1b["), std::string::npos);
    for (const char* line : {"arrived 1-1 ", "1-1 writing\n", "progress 1-1 50%\n", "done 1-1        ok ",
                             "station: 1 handled: 1 ok, 0 failed, 0 skipped, 0 refused\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// The board fits the terminal as wide as it is when each line is drawn: no line wraps (a wrapped line would
// leave the cursor short of the board's top at the next redraw, and copies of it behind), and a reason that
// is too long is cut with an ellipsis on the board, whole in the results file.
TEST_F(Station, TheBoardFollowsTheTerminalsWidth) {
    for (const int width : {40, 120}) {
        SCOPED_TRACE(width);
        test::TempDir dir;
        const std::string results = (dir.path() / "r.jsonl").string();
        VirtualClock caseClock;
        sim::SimBus caseBus(caseClock);
        caseBus.AddReceiver({.versionAfterFinish = 216});
        caseBus.AddReceiverAt({.deviceType = 0x1234}, At(30s));  // refused, with a long reason
        stdoutIsTerminal = true;
        columns = width;
        ASSERT_EQ(CliConsole::Run({"flash", kGood, "--watch", "--yes", "--count", "2", "--results", results},
                                  caseBus),
                  3)
            << err.str();
        // The board alone: from below the lines said once at the start to the summary said once at the end.
        const std::string all = out.str();
        const size_t from = all.find('\n', all.find("results:  appended to ")) + 1;
        const size_t to = all.find("station: 2 handled");
        ASSERT_LT(from, to) << all;
        std::string board =
            std::regex_replace(all.substr(from, to - from), std::regex("\x1b\\[[0-9]*A\r\x1b\\[J"), "");
        std::istringstream lines(board);
        size_t longest = 0;
        for (std::string line; std::getline(lines, line);) {
            size_t columnsUsed = 0;
            for (const char c : line) {
                columnsUsed += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            }
            EXPECT_LT(columnsUsed, static_cast<size_t>(width)) << line;
            longest = std::max(longest, columnsUsed);
        }
        EXPECT_GT(longest, static_cast<size_t>(width) / 2) << "the width is used";
        const std::string refused =
            Contents(results).substr(Contents(results).find("\"result\":\"refused\""));
        EXPECT_NE(refused.find("0x1234"), std::string::npos) << "the reason, whole: " << refused;
        if (width == 40) {
            EXPECT_NE(board.find("\u2026"), std::string::npos) << board;
        }
    }
}

// -v gives each receiver's steps, each line led by its port.
TEST_F(Station, VerboseGivesEachReceiversStepsByItsPort) {
    bus.AddReceiver({.versionAfterFinish = 216});
    bus.AddReceiverAt({.versionAfterFinish = 216}, At(30s));
    ASSERT_EQ(Run({"-v", "flash", kGood, "--watch", "--yes", "--count", "2"}), 0) << err.str();
    for (const std::string port : {"1-1", "1-2"}) {
        EXPECT_NE(err.str().find(port + ": step 13: "), std::string::npos) << err.str();
    }
}

// --trace writes a failure record for each receiver that failed, with its step, as --all does.
TEST_F(Station, TheTraceHoldsAFailureRecordPerFailedReceiver) {
    for (int i = 0; i < 2; ++i) {
        bus.AddReceiverAt(
            {.versionAfterFinish = 216,
             .faults =
                 {{.kind = sim::FaultKind::NoReply, .command = CMD_WRITE, .occurrence = 5, .count = -1}}},
            At(std::chrono::seconds(i * 30)));
    }
    test::TempDir dir;
    const std::string trace = (dir.path() / "trace.jsonl").string();
    ASSERT_EQ(Run({"--trace", trace, "flash", kGood, "--watch", "--yes", "--count", "2"}), 1) << err.str();
    std::istringstream lines(Contents(trace));
    std::vector<json> failures;
    for (std::string line; std::getline(lines, line);) {
        if (json j = json::parse(line); j["kind"] == "failure") {
            failures.push_back(j);
        }
    }
    ASSERT_EQ(failures.size(), 2u) << out.str();
    EXPECT_NE(failures[0]["path"], failures[1]["path"]);
    for (const json& f : failures) {
        EXPECT_EQ(f["step"], 9) << f;
        EXPECT_EQ(f["cause"], "not_acknowledged") << f;
    }
}

TEST_F(Station, OptionsThatBelongToTheWatch) {
    bus.AddReceiver({});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"flash", kGood, "--yes", "--port", "1-1", "--port", "1-2"},
          {"flash", kGood, "--yes", "--count", "1"},
          {"flash", kGood, "--yes", "--allow-older"},
          {"flash", kGood, "--watch", "--all"},
          {"flash", kGood, "--watch", "--count", "0"}}) {
        EXPECT_EQ(Run(args), 2) << args.back();
    }
    EXPECT_TRUE(bus.Receiver(0).received.empty());
}

TEST_F(Station, SingleFlashWarnsOnADowngrade) {
    bus.AddReceiver({.version = 300, .versionAfterFinish = 216});
    ASSERT_EQ(Run({"flash", kGood, "--yes"}), 0) << err.str();
    const std::string o = out.str();
    const auto warning = o.find("warning: the receiver's firmware 3.00 is newer than the file's 2.16");
    EXPECT_NE(warning, std::string::npos) << o;
    EXPECT_EQ(warning, o.rfind("warning:")) << "one line";
}

}  // namespace
}  // namespace vorlix
