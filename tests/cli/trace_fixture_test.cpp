// Recorded sessions as regression fixtures: every tests/fixtures/traces/NAME.jsonl is played back while
// `vorlix-fw flash NAME.dat --yes` runs against it; each report the program writes must be the recorded one.
// A trace recorded on real hardware becomes a test by dropping it there with the firmware file it flashed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/replay_bus.h"
#include "tests/support/build_paths.h"
#include "tests/support/cli_console.h"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

const fs::path kTraces = fs::path(test::SourceDir()) / "tests" / "fixtures" / "traces";

struct Replayed {
    int exitCode = -1;
    std::string divergence;
    bool finished = false;
    std::string err;
};

Replayed Replay(const std::string& traceText, const fs::path& firmware) {
    std::istringstream text(traceText);
    auto lines = sim::ParseTrace(text);
    EXPECT_TRUE(lines) << lines.error();
    Replayed r;
    if (!lines) {
        return r;
    }
    VirtualClock clock;
    sim::ReplayBus replay(std::move(*lines), clock);
    test::CliConsole console;
    r.exitCode = console.Run({"flash", firmware.string(), "--yes"}, replay);
    r.divergence = replay.Divergence();
    r.finished = replay.Finished();
    r.err = console.err.str();
    return r;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(TraceFixtures, EveryRecordedSessionReplaysWithoutADifference) {
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(kTraces)) {
        if (entry.path().extension() != ".jsonl") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path firmware = fs::path(entry.path()).replace_extension(".dat");
        ASSERT_TRUE(fs::exists(firmware)) << "each trace comes with the firmware file it flashed";
        const Replayed r = Replay(ReadAll(entry.path()), firmware);
        EXPECT_EQ(r.divergence, "");
        EXPECT_TRUE(r.finished) << "the program stopped before the recording did";
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no trace found in " << kTraces;
}

TEST(TraceFixtures, AChangedByteOnTheWireFailsWithTheFirstDifference) {
    std::string trace = ReadAll(kTraces / "sim-flash.jsonl");
    // Change the recorded BEGIN request (boot mode "00 05 c1 …") in its reserved byte: the program, which did
    // not change, now differs from the recording there.
    const std::string begin = "\"hex\":\"0005c100";
    const auto at = trace.find(begin);
    ASSERT_NE(at, std::string::npos);
    trace.replace(at + begin.size() - 2, 2, "7f");
    const int line =
        static_cast<int>(std::count(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
        1;

    const Replayed r = Replay(trace, kTraces / "sim-flash.dat");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.divergence, "line " + std::to_string(line) +
                                ": report written to /sim/hidraw1 differs from the recording at byte 3: 0x00 "
                                "instead of 0x7f");
}

}  // namespace
}  // namespace vorlix
