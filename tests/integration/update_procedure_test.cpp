/*
 * Drives DialogUpdate::RunUpdate against a simulated receiver in boot mode, and checks four
 * things: the commands it sends, the bytes the receiver ends up holding, the progress bar, and
 * what the view shows. The fixture plugs one receiver into the shared simulated bus. Table-driven
 * tests build a fresh SimRig per case, so every case starts with a new receiver, bus and clock.
 * Firmware files are written into a TempDir with MakeFirmware. The RecordingView hands the
 * procedure the path to choose and records every progress value, message, confirmation and
 * failure. Faults injected at a named command check that each step stops with its own step, cause
 * and reason.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/dialog/dialog_update.h"
#include "tests/support/firmware_files.h"
#include "tests/support/fixed_language.h"
#include "tests/support/recording_view.h"
#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultKind;
using test::FirmwareSpec;

// The base class is built before these members, and members are built in declaration order, so
// `hid`, `protocol` and `view` all exist when `procedure` takes references to them.
class UpdateProcedureTest : public test::SimFixture {
  protected:
    // A boot-mode receiver, found and ready, with the given faults and start offset.
    void PlugBoot(std::vector<Fault> faults = {}, uint32_t startOffset = 0) {
        // ASSERT_TRUE inside a void helper only leaves the helper on failure; the calling test
        // keeps running unless it checks HasFatalFailure.
        sim::ReceiverConfig c;
        c.startMode = sim::Mode::Boot;
        c.faults = std::move(faults);
        c.beginStartOffset = startOffset;
        Plug(c);
        ASSERT_TRUE(hid.CheckDevice());
    }

    // Files share the default name, so a second call without a name overwrites the first file in
    // the same directory.
    std::string File(const FirmwareSpec& spec, const std::string& name = "fw.dat") {
        return dir.Write(name, test::MakeFirmware(spec));
    }

    // The view returns `fileToChoose` when the procedure asks for a file, so this must be set
    // before RunUpdate.
    RunOutcome Run(const std::string& path, StopToken stop = {}) {
        view.fileToChoose = path;
        return procedure.RunUpdate(VersionRecord(210), stop);
    }

    // Lists receiver 0's commands in the order it received them, which lets tests compare whole
    // sequences.
    std::vector<uint16_t> Commands() const {
        std::vector<uint16_t> out;
        for (const auto& c : bus.Receiver(0).received) {
            out.push_back(c.command);
        }
        return out;
    }

    test::TempDir dir;
    test::RecordingView view;
    DialogUpdate procedure{hid, protocol, view, test::FixedLanguage(LANG_EN_US)};
};

TEST_F(UpdateProcedureTest, WritesVerifiesAndFinishes) {
    // A 100-byte body goes out as writes of 46, 46 and 8 bytes, hence the three CMD_WRITE entries.
    PlugBoot();
    FirmwareSpec spec{.bodyLength = 100};
    const auto outcome = Run(File(spec));
    ASSERT_TRUE(outcome.succeeded()) << outcome.failure.Describe();

    EXPECT_EQ(Commands(), (std::vector<uint16_t>{CMD_BEGIN, CMD_PREPARE, CMD_WRITE, CMD_WRITE, CMD_WRITE,
                                                 CMD_END, CMD_VERIFY, CMD_FINISH}));
    const auto file = test::MakeFirmware(spec);
    // The receiver must hold exactly the file after its 28-byte header, in order.
    EXPECT_EQ(bus.Receiver(0).WrittenImage(), std::vector<uint8_t>(file.begin() + 28, file.end()));
    // With a 100-byte total, each percent equals the bytes acknowledged: 0, then 46 and 92 after
    // the first two chunks, 100 at the end, and 0 again once the run is over.
    EXPECT_EQ(view.progressHistory(), (std::vector<int>{0, 46, 92, 100, 0}));
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_EQ(view.messages()[0].text, "\n Firmware upgraded! \n");
    EXPECT_EQ(view.messages()[0].caption, "Vorlix Update v2.15");
    EXPECT_TRUE(view.labelShown());
    EXPECT_FALSE(view.buttonEnabled());
    EXPECT_TRUE(bus.Receiver(0).finished);
}

// The receiver's begin reply sets where in the body the image starts; the region sent is the body
// length minus that offset. Example: body 110 with start 10 gives 100 bytes, taken from file
// offset 28+10=38 and sent as 46+46+8.
TEST_F(UpdateProcedureTest, ChunksFollowTheStartOffsetAndEndWithTheRegion) {
    struct Case {
        uint32_t bodyLength;
        int64_t bodyInFile;
        uint32_t start;
        bool verifies;
    } cases[] = {
        {110, 110, 10, true},
        {100, 100, 0, true},
        // The file goes on behind the image: the host's CRC covers those bytes, which the receiver never got.
        {100, 200, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bodyLength) + "/" + std::to_string(c.bodyInFile) + "/" +
                     std::to_string(c.start));
        // Each case gets its own rig so that the start offset and the receiver state do not carry
        // over between cases.
        test::SimRig rig({.startMode = sim::Mode::Boot, .beginStartOffset = c.start}, false);
        ASSERT_TRUE(rig.found);
        test::RecordingView localView;
        DialogUpdate p(rig.hid, rig.protocol, localView, test::FixedLanguage(LANG_EN_US));
        FirmwareSpec spec{.bodyLength = c.bodyLength};
        spec.bodyBytesInFile = c.bodyInFile;
        localView.fileToChoose = File(spec);
        const auto outcome = p.RunUpdate(VersionRecord(210), {});
        if (c.verifies) {
            ASSERT_TRUE(outcome.succeeded()) << outcome.failure.Describe();
        } else {
            ASSERT_EQ(outcome.failure.step, UpdateStep::CompareCrc) << outcome.failure.Describe();
            EXPECT_EQ(outcome.failure.cause, FailureCause::CrcMismatch);
        }

        std::vector<uint32_t> offsets, lengths, totals;
        for (const auto& cmd : rig.bus.Receiver(0).received) {
            if (cmd.command == CMD_WRITE) {
                offsets.push_back(cmd.offset);
                lengths.push_back(cmd.length);
                totals.push_back(cmd.total);
            }
        }
        // Offsets count from the start of the region, not from the body, so they are the same in
        // every case.
        EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 46, 92}));
        EXPECT_EQ(lengths, (std::vector<uint32_t>{46, 46, 8}));
        // `total` is the region length (100) in every case, even where the body is 110.
        EXPECT_EQ(totals, (std::vector<uint32_t>{100, 100, 100}));
        const auto file = test::MakeFirmware(spec);
        // The expected image begins after the header plus the start offset.
        const auto from = file.begin() + 28 + c.start;
        EXPECT_EQ(rig.bus.Receiver(0).WrittenImage(), std::vector<uint8_t>(from, from + 100));
        // Back to 0 after a verified image, and after a failed one too.
        const std::vector<int> progress = {0, 46, 92, 100, 0};
        EXPECT_EQ(localView.progressHistory(), progress);
    }
}

// Cases where the header, the file or the begin reply leave nothing that can be written. A zero
// body length and a bad start offset are only refused after CMD_BEGIN has gone out; a body past
// the end of the file is refused before anything is sent.
TEST_F(UpdateProcedureTest, HeadersThatCannotBeWrittenStopEarly) {
    struct Case {
        const char* what;
        uint32_t bodyLength;
        int64_t bodyInFile;
        uint32_t start;
        std::vector<uint16_t> sent;
        const char* reason;
        FailureCause cause;
    } cases[] = {
        {"body length 0", 0, 0, 0, {CMD_BEGIN}, "body length is 0", FailureCause::File},
        {"start offset at the body length",
         100,
         100,
         100,
         {CMD_BEGIN},
         "not below the body length",
         FailureCause::BadReply},
        {"start offset past the body length",
         100,
         100,
         5000,
         {CMD_BEGIN},
         "not below the body length",
         FailureCause::BadReply},
        {"body past the end of the file",
         0xFFFFFFFF,
         72,
         0,
         {},
         "past the end of the file",
         FailureCause::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SimRig rig({.startMode = sim::Mode::Boot, .beginStartOffset = c.start}, false);
        ASSERT_TRUE(rig.found);
        test::RecordingView localView;
        // The button starts enabled, so the check below proves the failed run turned it off.
        localView.EnableUpdateButton(true);
        DialogUpdate p(rig.hid, rig.protocol, localView, test::FixedLanguage(LANG_EN_US));
        FirmwareSpec spec{.bodyLength = c.bodyLength};
        spec.bodyBytesInFile = c.bodyInFile;
        localView.fileToChoose = File(spec);

        const auto outcome = p.RunUpdate(VersionRecord(210), {});
        EXPECT_EQ(outcome.end, RunOutcome::End::Failed);
        EXPECT_NE(outcome.failure.reason.find(c.reason), std::string::npos) << outcome.failure.Describe();
        EXPECT_EQ(outcome.failure.cause, c.cause);
        EXPECT_EQ(rig.Commands(), c.sent);
        EXPECT_FALSE(localView.buttonEnabled());
        // No message box is shown for these failures.
        EXPECT_TRUE(localView.messages().empty());
    }
}

// A file whose size its header cannot be held to is confirmed, then refused once the receiver is open, as
// step 3's failure: nothing is sent, and a receiver that cannot be opened is told before the file is.
TEST_F(UpdateProcedureTest, FileRefusedForItsSizeIsToldAtStep3) {
    // The header claims 1000 body bytes but the file holds 500, for 528 bytes in all.
    FirmwareSpec truncated{.bodyLength = 1000};
    truncated.bodyBytesInFile = 500;
    auto shortHeader = test::MakeFirmware({.bodyLength = 100});
    shortHeader.resize(20);  // the type is there, the rest of the header is not
    struct Case {
        const char* what;
        std::string file;
        bool permissionDenied;
        FailureCause cause;
        FileFault fault;
        const char* description;
    } cases[] = {
        {"a body past the end of the file", File(truncated, "truncated.dat"), false, FailureCause::File,
         FileFault::Unreadable,
         "step 3, check the firmware file: the body (1000 bytes) runs past the end of the file (528 bytes)"},
        {"a short header", dir.Write("short.dat", shortHeader), false, FailureCause::File,
         FileFault::Unreadable,
         "step 3, check the firmware file: the file is 20 bytes, shorter than its 28-byte header"},
        {"a body over the bound", dir.WriteSparse("huge.dat", {.bodyLength = 0xFFFFFFE4}, test::FOUR_GIB),
         false, FailureCause::File, FileFault::OverBound,
         "step 3, check the firmware file: the body length 4294967268 is over the 16777216 bytes any "
         "firmware for this receiver can have"},
        {"a receiver that cannot be opened", File(truncated, "truncated.dat"), true, FailureCause::Open,
         FileFault::Unreadable, "step 3, open the receiver: permission denied"},
    };
    // All four cases fail at the Open step. The file cases report a FileFault with cause File; the
    // permission case reports cause Open. No command reaches the receiver in any case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ReceiverConfig config{.startMode = sim::Mode::Boot};
        config.permissionDenied = c.permissionDenied;
        test::SimRig rig(config, false);
        ASSERT_TRUE(rig.found);
        test::RecordingView localView;
        localView.EnableUpdateButton(true);
        DialogUpdate p(rig.hid, rig.protocol, localView, test::FixedLanguage(LANG_EN_US));
        localView.fileToChoose = c.file;

        const auto outcome = p.RunUpdate(VersionRecord(210), {});
        EXPECT_EQ(outcome.end, RunOutcome::End::Failed);
        EXPECT_EQ(outcome.failure.step, UpdateStep::Open);
        EXPECT_EQ(outcome.failure.cause, c.cause);
        EXPECT_EQ(outcome.failure.fileFault, c.fault);
        EXPECT_EQ(outcome.failure.Describe(), c.description);
        // Exactly one confirmation: the user is asked before the file is refused.
        EXPECT_EQ(localView.confirmations().size(), 1u) << "asked before the file is refused";
        EXPECT_TRUE(rig.Commands().empty());
        EXPECT_FALSE(localView.buttonEnabled()) << "the run's steps were followed";
        EXPECT_TRUE(localView.messages().empty());
        ASSERT_EQ(localView.failures().size(), 1u);
        EXPECT_EQ(localView.failures()[0].step, UpdateStep::Open);
    }
}

// Each case injects one simulator fault at one command. The run must stop at the matching step,
// with the expected cause, reason text and percent. It must send nothing after the faulted
// exchange and never send CMD_FINISH.
TEST_F(UpdateProcedureTest, EveryFailedStepStopsWithItsReasonAndNeverFinishes) {
    using enum UpdateStep;
    using C = FailureCause;
    struct Case {
        Fault fault;
        UpdateStep step;
        FailureCause cause;
        const char* reason;
        // Example: a fault at write 1 (counting from 0) leaves the first 46 bytes acknowledged, so
        // the bar stood at 46 before it went back to 0.
        int lastProgress;  // the bar before it went back to 0; -1: it was never set
        int percent;       // how far the image had come, as the failure tells it
    } cases[] = {
        {{FaultKind::NoReply, CMD_BEGIN}, Begin, C::NoAnswer, "no reply after 1 read", -1, -1},
        {{FaultKind::WrongEcho, CMD_BEGIN}, Begin, C::NotAcknowledged, "no matching reply", -1, -1},
        {{FaultKind::Disconnect, CMD_BEGIN}, Begin, C::Gone, "gone", -1, -1},
        {{FaultKind::NoReply, CMD_PREPARE}, Prepare, C::NoAnswer, "no answer within 30 s", -1, -1},
        {{FaultKind::Disconnect, CMD_PREPARE}, Prepare, C::Gone, "gone", -1, -1},
        {{FaultKind::NoReply, CMD_WRITE, 1},
         Write,
         C::NotAcknowledged,
         "not acknowledged after 20 reads",
         46,
         46},
        {{FaultKind::WrongClass, CMD_WRITE, 0},
         Write,
         C::NotAcknowledged,
         "not acknowledged after 20 reads",
         0,
         0},
        {{FaultKind::Disconnect, CMD_WRITE, 2}, Write, C::Gone, "gone", 92, 92},
        {{FaultKind::NoReply, CMD_END}, End, C::NoAnswer, "no reply", 100, 100},
        {{FaultKind::StaleReply, CMD_END}, End, C::NotAcknowledged, "no matching reply", 100, 100},
        {{FaultKind::WrongKind, CMD_VERIFY}, Verify, C::NotAcknowledged, "no matching reply", 100, 100},
        {{FaultKind::Disconnect, CMD_VERIFY}, Verify, C::Gone, "gone", 100, 100},
        {{FaultKind::CrcMismatch, CMD_VERIFY}, CompareCrc, C::CrcMismatch, "CRC mismatch", 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sim::FaultName(c.fault.kind)) + " at " + CommandName(c.fault.command));
        test::SimRig rig({.startMode = sim::Mode::Boot, .faults = {c.fault}}, false);
        ASSERT_TRUE(rig.found);
        test::RecordingView localView;
        // The label starts hidden, so labelShown being false below shows the failed run never
        // turned it on.
        localView.ShowUpgradedLabel(false);
        DialogUpdate p(rig.hid, rig.protocol, localView, test::FixedLanguage(LANG_EN_US));
        localView.fileToChoose = File({.bodyLength = 100});

        const auto outcome = p.RunUpdate(VersionRecord(210), {});
        EXPECT_EQ(outcome.end, RunOutcome::End::Failed);
        EXPECT_EQ(outcome.failure.step, c.step) << outcome.failure.Describe();
        EXPECT_EQ(outcome.failure.cause, c.cause) << outcome.failure.Describe();
        EXPECT_EQ(outcome.failure.percent, c.percent);
        EXPECT_NE(outcome.failure.reason.find(c.reason), std::string::npos) << outcome.failure.Describe();
        const auto state = rig.bus.Receiver(0);
        EXPECT_EQ(state.CountReceived(CMD_FINISH), 0u);
        EXPECT_FALSE(state.finished);
        // Nothing after the failed exchange was sent.
        ASSERT_FALSE(state.received.empty());
        // The faulted command being the last one received proves the run stopped right after the
        // failed exchange.
        EXPECT_EQ(state.received.back().command, c.fault.command);
        EXPECT_FALSE(localView.buttonEnabled());
        EXPECT_TRUE(localView.messages().empty()) << "the procedure leaves the message to the dialog";
        EXPECT_FALSE(localView.labelShown());
        auto history = localView.progressHistory();
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.back(), 0) << "the bar goes back to 0";
        // Drops the final reset to 0, so the value before it can be compared with `lastProgress`;
        // an empty history stands for -1.
        history.pop_back();
        EXPECT_EQ(history.empty() ? -1 : history.back(), c.lastProgress);
        ASSERT_EQ(localView.failures().size(), 1u) << "the reason reaches the log";
        EXPECT_EQ(localView.failures()[0].step, c.step);
        // Time is measured on the simulated clock. The longest wait, for CMD_PREPARE, is 30 s, so
        // 31 s bounds every case.
        EXPECT_LT(rig.clock.Elapsed(), 31s) << "bounded";
    }
}

// With permission denied, the run fails at the Open step before any command is sent.
TEST_F(UpdateProcedureTest, ReceiverThatCannotBeOpenedStopsAtStep3) {
    sim::ReceiverConfig c;
    c.startMode = sim::Mode::Boot;
    c.permissionDenied = true;
    Plug(c);
    ASSERT_TRUE(hid.CheckDevice());
    const auto outcome = Run(File({}));
    EXPECT_EQ(outcome.failure.step, UpdateStep::Open);
    EXPECT_EQ(outcome.failure.cause, FailureCause::Open);
    EXPECT_EQ(outcome.failure.openError, OpenError::PermissionDenied);
    EXPECT_EQ(outcome.failure.reason, "permission denied");
    EXPECT_TRUE(bus.Receiver(0).received.empty());
}

TEST_F(UpdateProcedureTest, VerifyTailIsZeroOnEveryRun) {
    PlugBoot();
    // A long file first, so that a reused verify buffer would keep its bytes ...
    ASSERT_TRUE(Run(File({.bodyLength = 6000, .seed = 3}, "long.dat")).succeeded());
    // The receiver comes back in normal mode; send it to boot mode again.
    clock.SleepFor(1s);
    ASSERT_TRUE(hid.CheckDevice());
    ASSERT_TRUE(hid.OpenDevice());
    protocol.SendEnterBoot();
    clock.SleepFor(1s);
    ASSERT_TRUE(hid.CheckDevice());
    ASSERT_EQ(hid.DeviceIdentity().productId, HID_PID_BOOT);
    // ... then a short one that ends with its image: the receiver's CRC covers zeros behind it.
    const auto outcome = Run(File({.bodyLength = 100, .seed = 4}, "short.dat"));
    EXPECT_TRUE(outcome.succeeded()) << outcome.failure.Describe();
}

// The stop is requested from the transfer callback once 92 bytes are acknowledged. The run then
// ends before the third write, so only two writes are counted and neither CMD_END nor CMD_FINISH
// is sent.
TEST_F(UpdateProcedureTest, StopRequestEndsTheRunAtAChunkBoundary) {
    PlugBoot();
    StopSource stop;
    view.onTransfer = [&](uint32_t acknowledged, uint32_t) {
        if (acknowledged >= 92) {
            stop.RequestStop();
        }
    };
    const auto outcome = Run(File({.bodyLength = 1000}), stop.Token());
    EXPECT_EQ(outcome.end, RunOutcome::End::Cancelled);
    EXPECT_EQ(outcome.failure.cause, FailureCause::Cancelled);
    EXPECT_EQ(view.progress(), 0) << "the bar goes back to 0 after a cancel too";
    EXPECT_EQ(outcome.acknowledged, 92u);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_WRITE), 2u);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_END), 0u);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_FINISH), 0u);
}

// The file is overwritten with 600 'X' bytes after the first chunk is acknowledged. The run still
// verifies, and the receiver holds the original image, so both the image and its sum come from the
// bytes read before the change.
TEST_F(UpdateProcedureTest, FileChangedDuringTheRunCannotSplitSumAndImage) {
    PlugBoot();
    FirmwareSpec spec{.bodyLength = 500};
    const auto path = File(spec);
    view.onTransfer = [&](uint32_t acknowledged, uint32_t) {
        if (acknowledged == 46) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(600, 'X');
        }
    };
    const auto outcome = Run(path);
    ASSERT_TRUE(outcome.succeeded()) << outcome.failure.Describe();
    const auto file = test::MakeFirmware(spec);
    EXPECT_EQ(bus.Receiver(0).WrittenImage(), std::vector<uint8_t>(file.begin() + 28, file.end()));
}

TEST_F(UpdateProcedureTest, CancelledSelectionSendsNothingAndLeavesTheButton) {
    PlugBoot();
    view.EnableUpdateButton(true);
    // With no file chosen, the run ends as NotSelected, sends nothing, and leaves the button as it
    // was.
    view.fileToChoose.reset();
    const auto outcome = procedure.RunUpdate(VersionRecord(210), {});
    EXPECT_EQ(outcome.end, RunOutcome::End::NotSelected);
    EXPECT_TRUE(bus.Receiver(0).received.empty());
    EXPECT_TRUE(view.buttonEnabled());
}

}  // namespace
}  // namespace vorlix
