/*
 * Tests the option parser shared by the simulator programs. ParseFault reads
 * kind:command:occurrence triples. ParseSimProgramOptions turns an argument list into options, or
 * into an error text naming the first refused argument. ApplyAccessOptions carries the
 * access-denial options into a ReceiverConfig.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "protocol/update_packet.h"

namespace vorlix::sim {
namespace {

TEST(SimOptions, FaultsAreKindCommandAndOccurrence) {
    const auto fault = ParseFault("crc-mismatch:verify:3");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, FaultKind::CrcMismatch);
    EXPECT_EQ(fault->command, CMD_VERIFY);
    EXPECT_EQ(fault->occurrence, 3);
    EXPECT_EQ(fault->count, 1) << "once";

    // These are refused: missing parts, an empty, negative or trailing-character occurrence, an
    // unknown kind, a command not accepted for faults, and an extra field.
    for (const char* bad : {"", "no-reply", "no-reply:write", "no-reply:write:", "no-reply:write:-1",
                            "no-reply:write:4x", "slow:write:1", "no-reply:finish:1", "no-reply:write:1:2"}) {
        EXPECT_FALSE(ParseFault(bad)) << bad;
    }
}

TEST(SimOptions, BothProgramsTakeTheSameOptions) {
    // --fault may repeat, and faults are kept in argument order; --sample-kib 2 gives 2 * 1024 =
    // 2048 bytes.
    const auto options = ParseSimProgramOptions(
        {"--boot-mode", "--fault", "no-reply:write:40", "--fault", "disconnect:begin:0", "--boot-wait-ms",
         "1500", "--sample-kib", "2", "--access-denied-ms", "300", "--access-denied-while", "/run/denied"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_TRUE(options->bootMode);
    ASSERT_EQ(options->faults.size(), 2u);
    EXPECT_EQ(options->faults[0].command, CMD_WRITE);
    EXPECT_EQ(options->faults[0].occurrence, 40);
    EXPECT_EQ(options->faults[1].kind, FaultKind::Disconnect);
    EXPECT_EQ(options->bootWait, std::chrono::milliseconds(1500));
    EXPECT_EQ(options->sampleBodyLength, 2u * 1024);
    EXPECT_EQ(options->accessDenied, std::chrono::milliseconds(300));
    EXPECT_EQ(options->accessDeniedWhile, "/run/denied");

    // With no arguments there is no boot mode, the sample body is 64 KiB and there is no boot
    // wait.
    const auto none = ParseSimProgramOptions({});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->bootMode);
    EXPECT_EQ(none->sampleBodyLength, 64u * 1024);
    EXPECT_FALSE(none->bootWait);
}

TEST(SimOptions, AnythingNotUnderstoodIsRefusedWithItsReason) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--fault", "no-reply:nothing:1"}, "not a fault: no-reply:nothing:1"},
        {{"--sample-kib", "0"}, "--sample-kib takes 1 to 16384"},
        {{"--sample-kib", "16385"}, "--sample-kib takes 1 to 16384"},
        {{"--boot-wait-ms", "soon"}, "--boot-wait-ms takes a number of milliseconds"},
        {{"--access-denied-ms", "-5"}, "--access-denied-ms takes a number of milliseconds"},
        {{"--access-denied-while", ""}, "--access-denied-while takes a file"},
        {{"--fault"}, "not an option: --fault"},
        {{"--verbose"}, "not an option: --verbose"},
    };
    // --sample-kib accepts only 1 to 16384, and a value-taking option given last with no value
    // gets the same "not an option" text as an unknown one.
    for (const auto& c : cases) {
        const auto options = ParseSimProgramOptions(c.args);
        ASSERT_FALSE(options) << c.reason;
        EXPECT_EQ(options.error(), c.reason);
    }
}

// The refusal lasts as long as the file does, read at each open, so that a rig ends it on its own event.
TEST(SimOptions, AccessIsRefusedWhileTheFileExists) {
    // The process id in the name keeps test processes running at the same time from sharing one
    // file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vorlix-denied-" + std::to_string(::getpid()));
    // Only the file's existence is tested, so one byte of content is enough.
    std::ofstream(file).put('x');
    const auto options = ParseSimProgramOptions({"--access-denied-while", file.string()});
    ASSERT_TRUE(options) << options.error();
    ReceiverConfig config;
    ApplyAccessOptions(*options, config);
    // permissionDeniedWhile is a callable, so each call checks the file again rather than using a
    // value fixed at parse time.
    ASSERT_TRUE(config.permissionDeniedWhile);
    EXPECT_TRUE(config.permissionDeniedWhile());
    std::filesystem::remove(file);
    EXPECT_FALSE(config.permissionDeniedWhile()) << "open again once the file is gone";

    // Without the option, the callable stays empty.
    ReceiverConfig untouched;
    ApplyAccessOptions(*ParseSimProgramOptions({}), untouched);
    EXPECT_FALSE(untouched.permissionDeniedWhile);
}

}  // namespace
}  // namespace vorlix::sim
