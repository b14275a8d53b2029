/*
 * Tests the per-run support log. SupportLogFolder picks a folder from the user's environment.
 * SupportLog::Open makes a new JSON-lines file for the run and removes the oldest run files beyond
 * a count. WithSupportLog wraps a bus so that each trace record, and each failure passed to
 * RecordFailure, becomes one line of that file. Environment lookups come from a map, so the folder
 * choice can be checked on any machine, and a VirtualClock makes the logged times predictable.
 */
#include "app/dialog/support_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "app/trace_log.h"
#include "device/chid.h"
#include "protocol/update_protocol.h"
#include "sim/sim_bus.h"
#include "tests/support/firmware_files.h"

namespace vorlix {
namespace {

// The map is copied into the lambda, so the lookup outlives its argument; a name not in the map
// gives nullopt, as an unset variable would.
EnvironmentLookup Env(std::map<std::string, std::filesystem::path> vars) {
    return [vars](const char* name) -> std::optional<std::filesystem::path> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
}

TEST(SupportLog, FolderFollowsTheUsersStateFolder) {
#ifdef _WIN32
    EXPECT_EQ(SupportLogFolder(Env({{"LOCALAPPDATA", L"C:\\Users\\Zoë\\AppData\\Local"}})),
              std::filesystem::path(L"C:\\Users\\Zoë\\AppData\\Local\\vorlix-update"));
    // On Windows only LOCALAPPDATA counts: HOME alone gives no folder.
    EXPECT_EQ(SupportLogFolder(Env({{"HOME", "C:\\Users\\x"}})), std::nullopt);
#else
    EXPECT_EQ(SupportLogFolder(Env({{"XDG_STATE_HOME", "/var/state"}, {"HOME", "/home/u"}})),
              std::filesystem::path("/var/state/vorlix-update"));
    EXPECT_EQ(SupportLogFolder(Env({{"HOME", "/home/u"}})),
              std::filesystem::path("/home/u/.local/state/vorlix-update"));
    // A relative XDG_STATE_HOME counts as unset, as the XDG base directory rules have it.
    EXPECT_EQ(SupportLogFolder(Env({{"XDG_STATE_HOME", "state"}, {"HOME", "/home/u"}})),
              std::filesystem::path("/home/u/.local/state/vorlix-update"));
    // With neither variable set, there is no folder at all.
    EXPECT_EQ(SupportLogFolder(Env({})), std::nullopt);
#endif
}

std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

TEST(SupportLog, EachRunHasItsOwnFileAndTheLastFewAreKept) {
    test::TempDir dir;
    const auto folder = dir.path() / "state" / "vorlix-update";  // made by the first run
    // Older runs' logs, and a file that is none of them.
    std::filesystem::create_directories(folder);
    for (const char* old :
         {"run-20240101-000000.jsonl", "run-20240102-000000.jsonl", "run-20240103-000000.jsonl",
          "run-20240104-000000.jsonl", "run-20240105-000000.jsonl", "notes.txt"}) {
        std::ofstream(folder / old) << "x\n";
    }
    std::vector<std::string> paths;
    // The folder starts with five old run logs; two new runs under a limit of 5 make seven, so the
    // two oldest dated names are removed, and notes.txt stays because it is not a run log.
    for (int run = 0; run < 2; ++run) {
        auto log = SupportLog::Open(folder, 5);
        ASSERT_TRUE(log) << log.error();
        paths.push_back((*log)->Path());
    }
    EXPECT_NE(paths[0], paths[1]) << "a second run within the same second gets a file of its own";
    const auto names = Names(folder);
    EXPECT_EQ(names.size(), 6u);  // five logs and the other file
    EXPECT_TRUE(names.contains("notes.txt"));
    EXPECT_FALSE(names.contains("run-20240101-000000.jsonl"));
    EXPECT_FALSE(names.contains("run-20240102-000000.jsonl"));
    EXPECT_TRUE(names.contains("run-20240103-000000.jsonl"));
    for (const auto& p : paths) {
        EXPECT_TRUE(names.contains(std::filesystem::path(p).filename().string())) << p;
    }
}

// The oldest run goes first, by the time in its name: a second run within the same second ("-2", "-10") came
// after the first, though "-" sorts before ".".
TEST(SupportLog, RotationRemovesTheOldestRunWhateverItsSuffix) {
    test::TempDir dir;
    const auto folder = dir.path() / "vorlix-update";
    std::filesystem::create_directories(folder);
    // Runs within one second are ordered by their numeric suffix: the bare name first, then -2,
    // then -10. With a limit of 3 and the new run making five logs, the bare name and -2 are
    // removed.
    for (const char* old : {"run-20240101-000000-2.jsonl", "run-20240101-000000.jsonl",
                            "run-20240101-000000-10.jsonl", "run-20240102-000000.jsonl"}) {
        std::ofstream(folder / old) << "x\n";
    }
    auto log = SupportLog::Open(folder, 3);
    ASSERT_TRUE(log) << log.error();
    const auto names = Names(folder);
    EXPECT_EQ(names, (std::set<std::string>{"run-20240101-000000-10.jsonl", "run-20240102-000000.jsonl",
                                            std::filesystem::path((*log)->Path()).filename().string()}));
}

// The failure a box tells is in the log it names, in its place after the reports, with an exception's text.
TEST(SupportLog, HoldsTheFailureOfTheRun) {
    test::TempDir dir;
    VirtualClock clock;
    sim::SimBus bus(clock);
    bus.AddReceiver({});
    // Both variables point at the temporary folder, so the log lands there whether the test runs
    // on Windows or not.
    LoggedBus logged =
        WithSupportLog(bus, Env({{"XDG_STATE_HOME", dir.path()}, {"LOCALAPPDATA", dir.path()}}));
    ASSERT_TRUE(logged.log) << logged.error;
    {
        // CheckDevice and OpenDevice each leave an open record, which become the first two lines
        // of the log.
        CHid hid(*logged.bus);
        ASSERT_TRUE(hid.CheckDevice());
        ASSERT_TRUE(hid.OpenDevice());
    }
    // Advancing the virtual clock by 5 ms puts the failure at least 5000 microseconds after the
    // last open.
    clock.SleepFor(std::chrono::milliseconds(5));
    StepFailure failure{UpdateStep::Write, FailureCause::NoAnswer, "chunk 6 of 109 (offset 230)",
                        "not acknowledged after 20 reads"};
    failure.percent = 4;
    logged.RecordFailure(failure, "/sim/hidraw1");
    // This failure carries an exception's text, has no device path and leaves percent unset.
    logged.RecordFailure({UpdateStep::Start, FailureCause::Internal, "update thread", "std::bad_alloc"}, "");

    std::ifstream in(std::filesystem::path(logged.LogPath()));
    std::vector<nlohmann::ordered_json> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::ordered_json::parse(line));
    }
    ASSERT_EQ(lines.size(), 4u);  // two opens, two failures
    EXPECT_GE(lines[2]["t_us"].get<int64_t>(), lines[1]["t_us"].get<int64_t>() + 5000)
        << "on the trace's clock";
    // The absolute time depends on when the clock started, so it is zeroed before an exact
    // comparison that also fixes the field order.
    lines[2]["t_us"] = 0;
    EXPECT_EQ(lines[2].dump(), nlohmann::ordered_json({{"t_us", 0},
                                                       {"kind", "failure"},
                                                       {"path", "/sim/hidraw1"},
                                                       {"hex", ""},
                                                       {"step", 9},
                                                       {"step_name", "write"},
                                                       {"cause", "no_answer"},
                                                       {"action", "chunk 6 of 109 (offset 230)"},
                                                       {"reason", "not acknowledged after 20 reads"},
                                                       {"percent", 4}})
                                   .dump());
    EXPECT_EQ(lines[3]["cause"], "internal");
    EXPECT_EQ(lines[3]["exception"], "std::bad_alloc");
    // A failure whose percent was never set is logged with -1.
    EXPECT_EQ(lines[3]["percent"], -1);
}

TEST(SupportLog, HoldsTheTraceLinesOfTheRun) {
    test::TempDir dir;
    VirtualClock clock;
    sim::SimBus bus(clock);
    bus.AddReceiver({});
    std::vector<TraceRecord> seen;
    // The reference TraceBus records what a trace would hold, and the support log is layered on
    // top of it, so both see the same calls.
    TraceBus reference(bus, [&](const TraceRecord& r) { seen.push_back(r); });
    LoggedBus logged =
        WithSupportLog(reference, Env({{"XDG_STATE_HOME", dir.path()}, {"LOCALAPPDATA", dir.path()}}));
    ASSERT_TRUE(logged.log) << logged.error;
    {
        CHid hid(*logged.bus);
        ASSERT_TRUE(hid.CheckDevice());
        ASSERT_TRUE(hid.OpenDevice());
        UpdateProtocol protocol(hid);
        ReceiverInfo info;
        ASSERT_TRUE(QueryInfo(protocol, info));
    }
    std::ifstream in(std::filesystem::path(logged.LogPath()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The log must hold exactly one line per record the reference saw, each equal to
    // TraceLog::ToJson of that record.
    ASSERT_EQ(lines.size(), seen.size());
    ASSERT_GE(lines.size(), 4u);  // two opens, the request, the reply
    for (size_t i = 0; i < lines.size(); ++i) {
        auto expected = TraceLog::ToJson(seen[i]);
        // Its own TraceBus started its clock at the same virtual time.
        EXPECT_EQ(nlohmann::ordered_json::parse(lines[i]), expected) << lines[i];
    }
    // The file sits in vorlix-update under the folder the environment named.
    EXPECT_EQ(std::filesystem::path(logged.LogPath()).parent_path(), dir.path() / "vorlix-update");
}

}  // namespace
}  // namespace vorlix
