#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/dialog/failure_messages.h"
#include "app/dialog/update_controller.h"
#include "device/receiver_lock.h"
#include "device/trace_bus.h"
#include "tests/support/firmware_files.h"
#include "tests/support/fixed_language.h"
#include "tests/support/recording_view.h"
#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() { view.fileToChoose = dir.Write("fw.dat", test::MakeFirmware(spec)); }

    // Lets simulated time pass and hands the device events it brought to the controller, as the event loop
    // does.
    void Pass(std::chrono::milliseconds t) {
        clock.SleepFor(t);
        controller->DispatchDeviceEvents();
        controller->OnTimer();
    }

    std::vector<uint16_t> Commands(size_t receiver = 0) const {
        std::vector<uint16_t> out;
        for (const auto& c : bus.Receiver(receiver).received) {
            out.push_back(c.command);
        }
        return out;
    }

    test::TempDir dir;
    test::FirmwareSpec spec{.version = 216, .bodyLength = 1000};
    VirtualClock clock;
    sim::SimBus bus{clock};
    test::RecordingView view;
    std::unique_ptr<CUpdateController> controller =
        std::make_unique<CUpdateController>(bus, view, test::InLanguage(LANG_EN_US));
};

// Holds the update thread once the first chunk is acknowledged, until Release: the run is then certainly in
// its transfer while the test acts on the UI thread.
class ChunkGate {
  public:
    explicit ChunkGate(test::RecordingView& view) {
        view.onTransfer = [this, resumed = m_resume.get_future().share()](uint32_t acknowledged, uint32_t) {
            if (acknowledged == 46) {
                m_held.set_value();
                resumed.wait();
            }
        };
    }
    void WaitUntilHeld() { m_held.get_future().wait(); }
    void Release() { m_resume.set_value(); }

  private:
    std::promise<void> m_held;
    std::promise<void> m_resume;
};

const std::vector<uint16_t> kWholeUpdate = [] {
    std::vector<uint16_t> v{CMD_GET_TYPE, CMD_BEGIN, CMD_PREPARE};
    v.insert(v.end(), 22, CMD_WRITE);  // 1000 bytes in 46-byte chunks
    v.insert(v.end(), {CMD_END, CMD_VERIFY, CMD_FINISH});
    return v;
}();

TEST_F(ControllerTest, TheWholeRoadFromNormalModeToFirmwareUpgraded) {
    sim::ReceiverConfig config;
    config.version = 210;
    config.versionAfterFinish = 216;
    bus.AddReceiver(config);

    controller->InitDialog();
    EXPECT_TRUE(view.buttonEnabled());
    EXPECT_TRUE(controller->Receiver().Supported());
    EXPECT_EQ(controller->DeviceVersion(), 210u);
    EXPECT_EQ(view.caption(), "Vorlix Update v2.15");
    EXPECT_FALSE(view.labelShown());

    controller->OnBnClickedUsbUpdate();
    Pass(100ms);  // the receiver has left
    EXPECT_FALSE(view.buttonEnabled());
    Pass(400ms);  // and is back in boot mode: the update starts
    ASSERT_TRUE(controller->IsRunning());
    controller->OnRunEnded();

    const RunOutcome outcome = controller->LastOutcome();
    ASSERT_TRUE(outcome.succeeded()) << outcome.failure.Describe();
    ASSERT_EQ(view.confirmations().size(), 1u);
    EXPECT_EQ(view.confirmations()[0].text, "New firmware 2.16 and current is 2.10\n");
    const auto file = test::MakeFirmware(spec);
    EXPECT_EQ(bus.Receiver(0).WrittenImage(), std::vector<uint8_t>(file.begin() + 28, file.end()));
    std::vector<uint16_t> expected{CMD_GET_INFO, CMD_ENTER_BOOT};
    expected.insert(expected.end(), kWholeUpdate.begin(), kWholeUpdate.end());
    EXPECT_EQ(Commands(), expected);
    EXPECT_TRUE(view.labelShown());
    EXPECT_EQ(view.messages().size(), 1u);

    // The receiver comes back in normal mode with its new version.
    Pass(1s);
    EXPECT_EQ(controller->DeviceVersion(), 216u);
    EXPECT_TRUE(view.buttonEnabled());
    EXPECT_EQ(controller->RunsStarted(), 1u);
}

TEST_F(ControllerTest, ReceiverInBootModeAtStartStartsTheUpdate) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    bus.AddReceiver(config);
    controller->InitDialog();
    EXPECT_FALSE(view.buttonEnabled());
    ASSERT_TRUE(controller->IsRunning());
    controller->OnRunEnded();
    ASSERT_TRUE(controller->LastOutcome().succeeded());
    ASSERT_EQ(view.confirmations().size(), 1u);
    EXPECT_EQ(view.confirmations()[0].text, "New firmware 2.16 and current is 231.30 beta23130\n");
    EXPECT_EQ(Commands(), kWholeUpdate);
}

// Nothing thrown below the controller reaches std::terminate: on the update thread the run ends as a failure
// with the reason, and the controller takes the receiver back; in a device event the handler returns.
TEST_F(ControllerTest, AnExceptionEndsTheRunOrTheEventAsAFailure) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    bus.AddReceiver(config);
    view.onTransfer = [](uint32_t, uint32_t) { throw std::runtime_error("planted"); };
    controller->InitDialog();
    ASSERT_TRUE(controller->IsRunning());
    controller->OnRunEnded();
    EXPECT_FALSE(controller->IsRunning());
    const RunOutcome outcome = controller->LastOutcome();
    EXPECT_EQ(outcome.end, RunOutcome::End::Failed);
    EXPECT_EQ(outcome.failure.reason, "unexpected exception: planted");
    EXPECT_EQ(outcome.failure.cause, FailureCause::Internal);
    EXPECT_TRUE(view.runEnded());
    ASSERT_FALSE(view.messages().empty());  // told in the window, as every failure of a run is
    EXPECT_EQ(view.messages().back().text.rfind("An error inside this program stopped the update", 0), 0u);
    EXPECT_EQ(view.progress(), 0);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_FINISH), 0u);

    struct ThrowingBus : HidBus {
        std::optional<std::vector<HidInterfaceInfo>> Enumerate() override {
            throw std::system_error(std::make_error_code(std::errc::no_such_device));
        }
        OpenResult Open(const std::string&) override { return {}; }
        std::unique_ptr<DeviceMonitor> CreateMonitor() override { return nullptr; }
        Clock& GetClock() override { return clock; }
        VirtualClock clock;
    } throwing;
    test::RecordingView quiet;
    CUpdateController local(throwing, quiet, test::InLanguage(LANG_EN_US));
    local.InitDialog();
    local.DispatchDeviceEvents();
    local.OnBnClickedUsbUpdate();
    local.OnRunEnded();
    ASSERT_FALSE(quiet.failures().empty());
    EXPECT_EQ(quiet.failures()[0].action, "start");
    EXPECT_NE(quiet.failures()[0].reason.find("unexpected exception"), std::string::npos);
}

TEST_F(ControllerTest, StartWithoutAnUsableReceiver) {
    struct Case {
        const char* what;
        std::optional<sim::ReceiverConfig> receiver;
        bool button;
    } cases[] = {
        {"no receiver", std::nullopt, false},
        {"normal mode, no answer",
         sim::ReceiverConfig{.faults = {{sim::FaultKind::NoReply, CMD_GET_INFO, -1}}}, true},
        {"normal mode, type 0x6009", sim::ReceiverConfig{.deviceType = 0x6009}, false},
        {"boot mode, type 0x6009", sim::ReceiverConfig{.deviceType = 0x6009, .startMode = sim::Mode::Boot},
         false},
        {"permission denied", sim::ReceiverConfig{.permissionDenied = true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock localClock;
        sim::SimBus localBus(localClock);
        if (c.receiver) {
            localBus.AddReceiver(*c.receiver);
        }
        test::RecordingView localView;
        CUpdateController local(localBus, localView, test::InLanguage(LANG_EN_US));
        local.InitDialog();
        EXPECT_EQ(localView.buttonEnabled(), c.button);
        EXPECT_EQ(localView.caption(), "Vorlix Update v2.15");
        EXPECT_EQ(localView.progress(), 0);
        EXPECT_FALSE(local.IsRunning());
        EXPECT_FALSE(local.Receiver().Supported());
        // A click never sends the boot request without a supported receiver.
        local.OnBnClickedUsbUpdate();
        if (c.receiver) {
            EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 0u);
        }
    }
}

TEST_F(ControllerTest, PermissionDeniedIsLoggedWithItsReason) {
    bus.AddReceiver({.permissionDenied = true});
    controller->InitDialog();
    ASSERT_EQ(view.failures().size(), 1u);
    EXPECT_EQ(view.failures()[0].reason, "permission denied");
}

TEST_F(ControllerTest, DeviceEventsWithoutAnUpdate) {
    bus.AddReceiver({});
    controller->InitDialog();
    ASSERT_TRUE(view.buttonEnabled());

    // Another device coming and going leaves the button as it was; its arrival queries the receiver again.
    bus.AddOtherDevice(0x046D, 0xC52B);
    Pass(10ms);
    controller->OnDeviceChange(DeviceEvent::RemoveComplete);
    EXPECT_TRUE(view.buttonEnabled());

    // The receiver leaving disables the button and puts the title into the caption and the debug output.
    bus.Unplug(0);
    Pass(10ms);
    EXPECT_FALSE(view.buttonEnabled());
    EXPECT_EQ(view.debugLines().back(), "Vorlix Update v2.15");

    // Coming back in normal mode is queried again.
    bus.Replug(0);
    Pass(10ms);
    EXPECT_TRUE(view.buttonEnabled());
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{CMD_GET_INFO, CMD_GET_INFO, CMD_GET_INFO}));
}

TEST_F(ControllerTest, DeviceEventsDuringARunTouchNothing) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    bus.AddReceiver(config);
    // A boot-mode receiver that is no concern of this run, and some other HID devices.
    bus.AddReceiver(config);

    ChunkGate gate(view);
    controller->InitDialog();
    ASSERT_TRUE(controller->IsRunning());
    gate.WaitUntilHeld();

    // The storm, on this (the UI) thread, while the update thread waits mid-transfer.
    for (int i = 0; i < 20; ++i) {
        bus.AddOtherDevice(0x046D, static_cast<uint16_t>(0xC000 + i));
        controller->DispatchDeviceEvents();
        controller->OnDeviceChange(DeviceEvent::DevNodesChanged);
        controller->OnDeviceChange(DeviceEvent::Arrival);
        controller->OnDeviceChange(DeviceEvent::RemoveComplete);
        controller->OnBnClickedUsbUpdate();
    }
    EXPECT_FALSE(view.buttonEnabled()) << "the button stays disabled through the run";
    gate.Release();
    controller->OnRunEnded();

    ASSERT_TRUE(controller->LastOutcome().succeeded());
    EXPECT_EQ(Commands(0), kWholeUpdate) << "nothing extra reached the receiver";
    EXPECT_TRUE(bus.Receiver(1).received.empty());
    EXPECT_EQ(controller->RunsStarted(), 1u) << "a second boot-mode arrival starts nothing";
    EXPECT_GE(controller->EventsDuringRun(), 60u);
}

TEST_F(ControllerTest, CancelledFileDialogSendsNothingAndDoesNotReopen) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    bus.AddReceiver(config);
    view.fileToChoose.reset();
    controller->InitDialog();
    controller->OnRunEnded();
    EXPECT_EQ(controller->LastOutcome().end, RunOutcome::End::NotSelected);
    EXPECT_EQ(Commands(), std::vector<uint16_t>{CMD_GET_TYPE});
    Pass(1s);
    EXPECT_EQ(view.fileDialogs(), 1);
    EXPECT_EQ(controller->RunsStarted(), 1u);
    EXPECT_TRUE(view.messages().empty()) << "a cancel is no failure";

    // The button offers it again, without the boot request that a boot-mode receiver ignores.
    ASSERT_TRUE(view.buttonEnabled());
    controller->OnBnClickedUsbUpdate();
    controller->OnRunEnded();
    EXPECT_EQ(view.fileDialogs(), 2);
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{CMD_GET_TYPE, CMD_GET_TYPE}));

    // Re-plugging offers the update again.
    bus.Unplug(0);
    Pass(10ms);
    bus.Replug(0);
    Pass(10ms);
    controller->OnRunEnded();
    EXPECT_EQ(controller->RunsStarted(), 3u);
}

TEST_F(ControllerTest, FailedRunThenReplugInBootModeSucceeds) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    config.faults = {{sim::FaultKind::NoReply, CMD_WRITE, 3}};
    bus.AddReceiver(config);
    controller->InitDialog();
    controller->OnRunEnded();
    ASSERT_EQ(controller->LastOutcome().end, RunOutcome::End::Failed);
    EXPECT_EQ(controller->LastOutcome().failure.step, UpdateStep::Write);

    bus.Unplug(0);
    Pass(10ms);
    bus.Replug(0);
    Pass(10ms);
    ASSERT_TRUE(controller->IsRunning());
    controller->OnRunEnded();
    EXPECT_TRUE(controller->LastOutcome().succeeded()) << controller->LastOutcome().failure.Describe();
}

TEST_F(ControllerTest, StopRequestEndsTheRunAtTheNextChunk) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    bus.AddReceiver(config);
    ChunkGate gate(view);
    controller->InitDialog();
    gate.WaitUntilHeld();
    controller->RequestStop();  // as the dialog does when closing is confirmed
    gate.Release();
    controller->OnRunEnded();

    EXPECT_EQ(controller->LastOutcome().end, RunOutcome::End::Cancelled);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_WRITE), 1u);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_END), 0u);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_FINISH), 0u);
}

TEST_F(ControllerTest, DestroyingTheControllerJoinsARunningUpdate) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    bus.AddReceiver(config);
    std::promise<void> reached;
    std::atomic<bool> once{false};
    view.onTransfer = [&](uint32_t, uint32_t) {
        if (!once.exchange(true)) {
            reached.set_value();
        }
    };
    controller->InitDialog();
    reached.get_future().wait();
    controller.reset();  // stops the run at a chunk boundary, or it has just ended; either way it is joined
    const auto state = bus.Receiver(0);
    if (state.CountReceived(CMD_FINISH) > 0) {
        EXPECT_EQ(state.CountReceived(CMD_WRITE), 22u) << "FINISH only after the whole image";
        EXPECT_TRUE(state.finished);
    } else {
        EXPECT_EQ(state.CountReceived(CMD_VERIFY), 0u) << "a stopped run ends at a chunk boundary";
    }
    EXPECT_TRUE(view.runEnded()) << "the update thread ran to its end before the controller went";
}

// A run that fails with the receiver still in boot mode: the user is told what happened and what to do, the
// bar is back at 0, and the button starts the update again without a replug and without the boot request.
TEST_F(ControllerTest, FailureIsToldAndTheButtonRetriesInBootMode) {
    struct Case {
        const char* what;
        sim::Fault fault;
        const char* message;
    } cases[] = {
        {"a chunk never acknowledged",
         {sim::FaultKind::NoReply, CMD_WRITE, 3},
         "The receiver stopped answering at 13%. The update was not finished; the receiver stays in boot "
         "mode."
         "\r\nClick \"USB Update\" to try again."},
        {"a CRC mismatch",
         {sim::FaultKind::CrcMismatch, CMD_VERIFY, 0},
         "Verification failed: the image did not arrive intact, and the update was not finished.\r\n"
         "Click \"USB Update\" to try again."},
        {"no answer to PREPARE",
         {sim::FaultKind::NoReply, CMD_PREPARE, 0},
         "The receiver stopped answering at 0%."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock localClock;
        sim::SimBus localBus(localClock);
        localBus.AddReceiver({.version = 210, .versionAfterFinish = 216, .faults = {c.fault}});
        test::RecordingView localView;
        localView.fileToChoose = view.fileToChoose;
        CUpdateController local(localBus, localView,
                                test::InLanguage(LANG_EN_US, {.supportLog = "/state/vorlix-update/run.log"}));
        auto pass = [&](std::chrono::milliseconds t) {
            localClock.SleepFor(t);
            local.DispatchDeviceEvents();
            local.OnTimer();
        };
        local.InitDialog();
        local.OnBnClickedUsbUpdate();
        pass(100ms);
        pass(400ms);
        ASSERT_TRUE(local.IsRunning());
        local.OnRunEnded();

        ASSERT_EQ(local.LastOutcome().end, RunOutcome::End::Failed);
        ASSERT_EQ(localView.messages().size(), 1u);
        const auto message = localView.messages()[0];
        EXPECT_EQ(message.text.rfind(c.message, 0), 0u) << message.text;
        EXPECT_NE(message.text.find("\r\n\r\nDetails for support: /state/vorlix-update/run.log"),
                  std::string::npos)
            << message.text;
        EXPECT_EQ(message.caption, "Vorlix Update v2.15");
        EXPECT_EQ(localView.progress(), 0);
        EXPECT_TRUE(localView.buttonEnabled());
        EXPECT_EQ(localBus.Receiver(0).mode, sim::Mode::Boot);

        local.OnBnClickedUsbUpdate();
        ASSERT_TRUE(local.IsRunning());
        local.OnRunEnded();
        ASSERT_TRUE(local.LastOutcome().succeeded()) << local.LastOutcome().failure.Describe();
        const auto file = test::MakeFirmware(spec);
        EXPECT_EQ(localBus.Receiver(0).WrittenImage(), std::vector<uint8_t>(file.begin() + 28, file.end()));
        EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 1u) << "never sent in boot mode";
        EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_GET_TYPE), 2u);
        EXPECT_EQ(localView.messages().size(), 2u);  // the success message
    }
}

TEST_F(ControllerTest, ReceiverLeavingDuringTheRunIsTold) {
    bus.AddReceiver({.startMode = sim::Mode::Boot, .faults = {{sim::FaultKind::Disconnect, CMD_WRITE, 10}}});
    controller->InitDialog();
    controller->OnRunEnded();
    EXPECT_EQ(controller->LastOutcome().failure.cause, FailureCause::Gone);
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_EQ(view.messages()[0].text.rfind("The receiver went away during the update (at 46%).", 0), 0u)
        << view.messages()[0].text;
    EXPECT_EQ(view.progress(), 0);
    EXPECT_FALSE(view.buttonEnabled());

    // Back in boot mode, the update is offered again.
    bus.Replug(0);
    Pass(10ms);
    ASSERT_TRUE(controller->IsRunning());
    controller->OnRunEnded();
    EXPECT_TRUE(controller->LastOutcome().succeeded()) << controller->LastOutcome().failure.Describe();
}

// The receiver comes back in boot mode but does not tell its type: the user, who is waiting for it, is told,
// and the button asks again.
TEST_F(ControllerTest, BootModeReceiverThatIsNotIdentifiedIsTold) {
    // A query sends GET_TYPE 6 times (once, and again after each of its 5 reads): two queries go unanswered.
    bus.AddReceiver({.faults = {{sim::FaultKind::NoReply, CMD_GET_TYPE, 0, 12}}});
    controller->InitDialog();
    controller->OnBnClickedUsbUpdate();
    Pass(100ms);
    Pass(400ms);
    EXPECT_FALSE(controller->IsRunning());
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_EQ(view.messages()[0].text.rfind("The receiver stopped answering at 0%.", 0), 0u);
    EXPECT_FALSE(controller->WaitingForBootMode());
    ASSERT_TRUE(view.buttonEnabled());

    controller->OnBnClickedUsbUpdate();  // unanswered again
    EXPECT_EQ(view.messages().size(), 2u);
    controller->OnBnClickedUsbUpdate();  // answered: the update runs
    ASSERT_TRUE(controller->IsRunning());
    controller->OnRunEnded();
    EXPECT_TRUE(controller->LastOutcome().succeeded()) << controller->LastOutcome().failure.Describe();
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 1u);

    // A boot-mode receiver that nobody waits for is told in the window, without a box.
    VirtualClock quietClock;
    sim::SimBus quietBus(quietClock);
    quietBus.AddReceiver(
        {.startMode = sim::Mode::Boot, .faults = {{sim::FaultKind::NoReply, CMD_GET_TYPE, -1}}});
    test::RecordingView quietView;
    CUpdateController quiet(quietBus, quietView, test::InLanguage(LANG_EN_US));
    quiet.InitDialog();
    EXPECT_TRUE(quietView.messages().empty());
    EXPECT_EQ(quietView.failures().size(), 1u);
    EXPECT_EQ(quietView.notice(), LoadText(TXT_NOT_ANSWERING, LANG_EN_US));
    EXPECT_TRUE(quietView.buttonEnabled());
}

// Every failure told is also handed to the support log, with the receiver's path: the box names a log that
// explains it.
TEST_F(ControllerTest, AFailureToldIsRecordedForTheSupportLog) {
    VirtualClock localClock;
    sim::SimBus localBus(localClock);
    localBus.AddReceiver(
        {.startMode = sim::Mode::Boot, .faults = {{sim::FaultKind::NoReply, CMD_WRITE, 3, -1}}});
    test::RecordingView localView;
    localView.fileToChoose = dir.Write("fw.dat", test::MakeFirmware({.bodyLength = 1000}));
    std::vector<std::pair<StepFailure, std::string>> recorded;
    ControllerOptions options = test::InLanguage(LANG_EN_US);
    options.recordFailure = [&](const StepFailure& f, const std::string& path) {
        recorded.emplace_back(f, path);
    };
    CUpdateController local(localBus, localView, std::move(options));
    local.InitDialog();
    local.OnRunEnded();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].first.step, UpdateStep::Write);
    EXPECT_EQ(recorded[0].first.cause, FailureCause::NotAcknowledged);
    EXPECT_EQ(recorded[0].first.percent, 13);  // 3 chunks of 46 bytes out of 1000
    EXPECT_EQ(recorded[0].second, localBus.Receiver(0).path);
    EXPECT_EQ(localView.messages().size(), 1u);
}

// A file that cannot be written is told once: by the selection's own message for a wrong type, by the
// dialog's otherwise; a cancelled file dialog tells nothing.
TEST_F(ControllerTest, FileProblemsAreToldOnce) {
    const std::string unreadable =
        "The firmware file cannot be read, or it is shorter than its header says.\r\nCheck the file and try "
        "again.";
    test::FirmwareSpec truncated{.bodyLength = 1000};
    truncated.bodyBytesInFile = 500;
    struct Case {
        const char* what;
        std::optional<std::string> file;
        std::optional<std::string> message;
        size_t begins = 0;
    } cases[] = {
        {"a missing file", dir.path().string() + "/missing.dat", unreadable},
        {"a body past the end of the file", dir.Write("short.dat", test::MakeFirmware(truncated)),
         unreadable},
        {"a wrong type", dir.Write("other.dat", test::MakeFirmware({.type = 0x6009})),
         std::string(WRONG_TYPE_MESSAGE)},
        {"a wrong type, 4 GiB",
         dir.WriteSparse("big.dat", {.bodyLength = 0xFFFFFFE4, .type = 0x6009}, test::FOUR_GIB),
         std::string(WRONG_TYPE_MESSAGE)},
        // Refused before BEGIN, so nothing is erased.
        {"a body over the bound", dir.WriteSparse("huge.dat", {.bodyLength = 0xFFFFFFE4}, test::FOUR_GIB),
         "The firmware file is too large: its header names a body of more than 16 MiB, which no firmware for "
         "this receiver has.\r\nChoose another firmware file."},
        // BEGIN goes out first, and the run ends right after.
        {"an empty body", dir.Write("empty.dat", test::MakeFirmware({.bodyLength = 0})),
         "The firmware file holds no firmware: its header names a body of 0 bytes.\r\nChoose another "
         "firmware file.",
         1},
        {"the file dialog cancelled", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock localClock;
        sim::SimBus localBus(localClock);
        localBus.AddReceiver({.startMode = sim::Mode::Boot});
        test::RecordingView localView;
        localView.fileToChoose = c.file;
        CUpdateController local(localBus, localView, test::InLanguage(LANG_EN_US));
        local.InitDialog();
        local.OnRunEnded();
        const auto messages = localView.messages();
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, *c.message);
        } else {
            EXPECT_TRUE(messages.empty());
        }
        EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_BEGIN), c.begins);
        EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_PREPARE), 0u);
        EXPECT_TRUE(localView.buttonEnabled()) << "the button tries again";
    }
}

// After the boot request the wait is bounded: 10 s later the user is told, and the button does something.
TEST_F(ControllerTest, BootModeNotReachedIsToldAfterTenSeconds) {
    struct Case {
        const char* what;
        sim::FaultKind fault;  // at ENTER_BOOT
        bool buttonAfter;
    } cases[] = {
        {"the request is ignored", sim::FaultKind::NoReply, true},
        {"the receiver leaves and never comes back", sim::FaultKind::Disconnect, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock localClock;
        sim::SimBus localBus(localClock);
        localBus.AddReceiver({.faults = {{c.fault, CMD_ENTER_BOOT, 0}}});
        test::RecordingView localView;
        CUpdateController local(localBus, localView, test::InLanguage(LANG_EN_US));
        auto pass = [&](std::chrono::milliseconds t) {
            localClock.SleepFor(t);
            local.DispatchDeviceEvents();
            local.OnTimer();
        };
        local.InitDialog();
        local.OnBnClickedUsbUpdate();
        for (int i = 0; i < 39; ++i) {
            pass(250ms);
        }
        EXPECT_TRUE(localView.messages().empty()) << "9.75 s: still waiting";
        EXPECT_TRUE(local.WaitingForBootMode());
        pass(250ms);
        ASSERT_EQ(localView.messages().size(), 1u);
        EXPECT_EQ(
            localView.messages()[0].text,
            "The receiver did not come back in boot mode within 10 seconds.\r\nClick \"USB Update\" to try "
            "again; if the receiver is gone, plug it in again.");
        EXPECT_FALSE(local.WaitingForBootMode());
        EXPECT_EQ(localView.progress(), 0);
        EXPECT_EQ(localView.buttonEnabled(), c.buttonAfter);
        ASSERT_FALSE(localView.failures().empty());
        EXPECT_EQ(localView.failures().back().cause, FailureCause::BootModeNotReached);
        pass(10s);
        EXPECT_EQ(localView.messages().size(), 1u) << "told once";

        if (c.buttonAfter) {
            local.OnBnClickedUsbUpdate();  // the request goes out again
            EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 2u);
        } else {
            localBus.Replug(0);  // in normal mode, as it left
            pass(10ms);
            EXPECT_TRUE(localView.buttonEnabled());
        }
    }
}

// Access denied is said once in the window and goes away by itself when access is granted: through the event
// that `udevadm trigger` sends, or, where no event comes (no udev daemon), by trying again.
TEST_F(ControllerTest, AccessDeniedIsToldOnceAndHealsByItself) {
    struct Case {
        const char* what;
        sim::SimBus::MonitorKind monitor;
        Clock::Duration retry;  // long where only the event may heal it
    } cases[] = {
        {"udev events", sim::SimBus::MonitorKind::Events, std::chrono::hours(1)},
        {"rescans", sim::SimBus::MonitorKind::Rescan, 500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock localClock;
        sim::SimBus localBus(localClock);
        localBus.SetMonitorKind(c.monitor);
        localBus.AddReceiver({.version = 210, .versionAfterFinish = 216, .permissionDenied = true});
        int deniedOpens = 0;
        TraceBus traced(localBus,
                        [&](const TraceRecord& r) { deniedOpens += r.kind == TraceKind::OpenFailed; });
        test::RecordingView localView;
        localView.fileToChoose = view.fileToChoose;
        CUpdateController local(traced, localView, test::InLanguage(LANG_EN_US, {.accessRetry = c.retry}));
        auto pass = [&](std::chrono::milliseconds t) {
            localClock.SleepFor(t);
            local.DispatchDeviceEvents();
            local.OnTimer();
        };
        local.InitDialog();
        EXPECT_FALSE(localView.buttonEnabled());
        EXPECT_TRUE(local.AccessDenied());
        EXPECT_TRUE(localView.notices().empty()) << "udev may still be applying the rule";
        for (int i = 0; i < 20; ++i) {
            pass(250ms);
        }
        EXPECT_EQ(localView.notices(), std::vector<std::string>{AccessDeniedNotice(LANG_EN_US)})
            << "said once";
        EXPECT_EQ(localView.failures().size(), 1u) << "logged once";
        EXPECT_TRUE(localView.messages().empty()) << "no box per rescan";

        // Tried again less often the longer it lasts: at 0, 0.5, 1.5 and 3.5 s (every 500 ms would be 11).
        EXPECT_EQ(deniedOpens, c.monitor == sim::SimBus::MonitorKind::Rescan ? 4 : 1);

        localBus.SetPermissionDenied(0, false);
        if (c.monitor == sim::SimBus::MonitorKind::Events) {
            localBus.Trigger(0);
            pass(250ms);  // the event heals it at once
        } else {
            for (int i = 0; i < 16 && local.AccessDenied(); ++i) {
                pass(250ms);  // within the longest wait between two attempts
            }
        }
        EXPECT_FALSE(local.AccessDenied());
        EXPECT_EQ(localView.notice(), "");
        EXPECT_TRUE(localView.buttonEnabled());
        EXPECT_EQ(local.DeviceVersion(), 210u);

        // And the update goes through, without a restart.
        local.OnBnClickedUsbUpdate();
        pass(100ms);
        pass(400ms);
        ASSERT_TRUE(local.IsRunning());
        local.OnRunEnded();
        EXPECT_TRUE(local.LastOutcome().succeeded()) << local.LastOutcome().failure.Describe();
    }
}

// One controller on its own simulated bus, driven as the dialog's event loop drives it.
struct Rig {
    explicit Rig(uint16_t language = LANG_EN_US, ControllerOptions options = {})
        : controller(bus, view, test::InLanguage(language, std::move(options))) {}
    void Pass(std::chrono::milliseconds t) {
        clock.SleepFor(t);
        controller.DispatchDeviceEvents();
        controller.OnTimer();
    }
    void PassTicks(int n) {
        for (int i = 0; i < n; ++i) {
            Pass(250ms);
        }
    }
    VirtualClock clock;
    sim::SimBus bus{clock};
    test::RecordingView view;
    CUpdateController controller;
};

// The requests that change a receiver; none may reach one of another type.
constexpr uint16_t kChanging[] = {CMD_ENTER_BOOT, CMD_BEGIN,  CMD_PREPARE, CMD_WRITE,
                                  CMD_END,        CMD_VERIFY, CMD_FINISH};

// A supported receiver is swapped for one of another type: the window names its type, the button is
// disabled, and whatever the user does (clicks, waits, device events) nothing that changes it is sent; the
// supported receiver plugged back in works at once.
TEST_F(ControllerTest, ReceiverOfAnotherTypeIsNamedAndNeverChanged) {
    struct Case {
        const char* what;
        sim::Mode mode;
        uint16_t language;
        const char* line;
    } cases[] = {
        {"normal mode, English", sim::Mode::Normal, LANG_EN_US,
         "This receiver (type 0x6009) cannot be updated by this program."},
        {"boot mode, English", sim::Mode::Boot, LANG_EN_US,
         "This receiver (type 0x6009) cannot be updated by this program."},
        {"normal mode, Chinese", sim::Mode::Normal, LANG_ZH_CN, "本程序无法升级这个接收器（类型 0x6009）。"},
        {"boot mode, Chinese", sim::Mode::Boot, LANG_ZH_CN, "本程序无法升级这个接收器（类型 0x6009）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.language);
        rig.view.fileToChoose = view.fileToChoose;
        const size_t good = rig.bus.AddReceiver({.version = 210, .versionAfterFinish = 216});
        rig.controller.InitDialog();
        ASSERT_TRUE(rig.view.buttonEnabled());

        rig.bus.Unplug(good);
        rig.Pass(10ms);
        const size_t other = rig.bus.AddReceiver({.deviceType = 0x6009, .startMode = c.mode});
        rig.Pass(250ms);
        EXPECT_FALSE(rig.view.buttonEnabled());
        EXPECT_EQ(rig.view.notice(), c.line);
        EXPECT_EQ(rig.controller.Receiver().what, Identified::OtherType);

        for (int i = 0; i < 3; ++i) {
            rig.controller.OnBnClickedUsbUpdate();
            rig.controller.OnDeviceChange(DeviceEvent::DevNodesChanged);
            rig.controller.OnDeviceChange(DeviceEvent::Arrival);
            rig.PassTicks(20);
        }
        EXPECT_FALSE(rig.view.buttonEnabled());
        EXPECT_EQ(rig.controller.RunsStarted(), 0u);
        EXPECT_EQ(rig.view.fileDialogs(), 0);
        for (const uint16_t command : kChanging) {
            EXPECT_EQ(rig.bus.Receiver(other).CountReceived(command), 0u) << "command " << command;
        }
        EXPECT_EQ(rig.bus.Receiver(other).mode, c.mode);

        // The supported one, back in its place, works at once.
        rig.bus.Unplug(other);
        rig.Pass(10ms);
        rig.bus.Replug(good);
        rig.Pass(250ms);
        EXPECT_TRUE(rig.view.buttonEnabled());
        EXPECT_EQ(rig.view.notice(), "");
        rig.controller.OnBnClickedUsbUpdate();
        rig.Pass(100ms);
        rig.Pass(400ms);
        ASSERT_TRUE(rig.controller.IsRunning());
        rig.controller.OnRunEnded();
        EXPECT_TRUE(rig.controller.LastOutcome().succeeded())
            << rig.controller.LastOutcome().failure.Describe();
    }
}

// A receiver that cannot be identified, wherever that happens: the window says so, the button is enabled and
// asks again, and once the receiver answers the road goes on.
TEST_F(ControllerTest, ReceiverThatDoesNotAnswerIsToldAndTheButtonAsksAgain) {
    // One query sends its request 6 times (once, and again after each of its 5 reads).
    const sim::Fault typeOnce{sim::FaultKind::NoReply, CMD_GET_TYPE, 0, 6};
    const sim::Fault infoOnce{sim::FaultKind::NoReply, CMD_GET_INFO, 0, 6};
    enum class Reach { Start, Click, AccessGranted };
    struct Case {
        const char* what;
        sim::ReceiverConfig receiver;
        Reach reach;
        ReceiverMode mode;
        bool box;  // the user clicked and waits: a box as well
    } cases[] = {
        {"boot mode at start",
         {.startMode = sim::Mode::Boot, .faults = {typeOnce}},
         Reach::Start,
         ReceiverMode::Boot,
         false},
        {"boot mode after the click", {.faults = {typeOnce}}, Reach::Click, ReceiverMode::Boot, true},
        {"boot mode after access is granted",
         {.startMode = sim::Mode::Boot, .permissionDenied = true, .faults = {typeOnce}},
         Reach::AccessGranted,
         ReceiverMode::Boot,
         false},
        {"normal mode after access is granted",
         {.permissionDenied = true, .faults = {infoOnce}},
         Reach::AccessGranted,
         ReceiverMode::Normal,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.view.fileToChoose = view.fileToChoose;
        rig.bus.AddReceiver(c.receiver);
        rig.controller.InitDialog();
        if (c.reach == Reach::Click) {
            rig.controller.OnBnClickedUsbUpdate();
            rig.Pass(100ms);
            rig.Pass(400ms);
        } else if (c.reach == Reach::AccessGranted) {
            rig.PassTicks(8);
            ASSERT_EQ(rig.view.notice(), AccessDeniedNotice(LANG_EN_US));
            rig.bus.SetPermissionDenied(0, false);
            for (int i = 0; i < 20 && rig.controller.Receiver().what == Identified::AccessDenied; ++i) {
                rig.Pass(250ms);
            }
        }
        EXPECT_EQ(rig.controller.Receiver().what, Identified::NoAnswer);
        EXPECT_EQ(rig.controller.Receiver().mode, c.mode);
        EXPECT_EQ(
            rig.view.notice(),
            "The receiver does not answer, so it cannot be identified.\r\nClick \"USB Update\" to ask it "
            "again, or plug it in again.");
        EXPECT_TRUE(rig.view.buttonEnabled());
        EXPECT_EQ(rig.view.messages().size(), c.box ? 1u : 0u);
        EXPECT_FALSE(rig.controller.IsRunning());

        rig.controller.OnBnClickedUsbUpdate();  // answered now
        EXPECT_EQ(rig.view.notice(), "");
        EXPECT_TRUE(rig.controller.Receiver().Supported());
        if (c.mode == ReceiverMode::Boot) {
            ASSERT_TRUE(rig.controller.IsRunning()) << "the update starts";
            rig.controller.OnRunEnded();
            EXPECT_TRUE(rig.controller.LastOutcome().succeeded());
        } else {
            EXPECT_TRUE(rig.view.buttonEnabled());
            EXPECT_EQ(rig.controller.DeviceVersion(), 210u);
            EXPECT_EQ(rig.bus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 0u) << "that click only asked";
        }
    }
}

// Without any device event (no monitor), the receiver in boot mode at the end of the wait is identified
// there and the update starts, with the version it reported before.
TEST_F(ControllerTest, BootWaitEndingWithTheReceiverInBootModeStartsTheUpdate) {
    bus.SetMonitorAvailable(false);
    bus.AddReceiver({.version = 210});
    controller->InitDialog();
    controller->OnBnClickedUsbUpdate();
    for (int i = 0; i < 39; ++i) {
        Pass(250ms);
    }
    EXPECT_FALSE(controller->IsRunning()) << "nothing told the dialog yet";
    Pass(250ms);
    ASSERT_TRUE(controller->IsRunning());
    controller->OnRunEnded();
    ASSERT_TRUE(controller->LastOutcome().succeeded()) << controller->LastOutcome().failure.Describe();
    ASSERT_EQ(view.confirmations().size(), 1u);
    EXPECT_EQ(view.confirmations()[0].text, "New firmware 2.16 and current is 2.10\n");
    EXPECT_EQ(view.messages().size(), 1u) << "the success message alone, no \"did not come back\"";
}

// The wait for boot mode holds through what is seen of the receiver meanwhile: a node that is not looked at
// yet (no arrival announced), or a receiver that udev still refuses after its arrival in boot mode. Either
// way the run starts once it is identified, with the version it reported before, and nothing says it did not
// come back.
TEST_F(ControllerTest, TheWaitForBootModeHoldsThroughWhatIsSeenMeanwhile) {
    enum class Seen { NodeChangeAlone, RefusedAfterArrival };
    for (const Seen seen : {Seen::NodeChangeAlone, Seen::RefusedAfterArrival}) {
        SCOPED_TRACE(seen == Seen::NodeChangeAlone ? "a node change alone" : "refused after its arrival");
        Rig rig;
        rig.view.fileToChoose = view.fileToChoose;
        if (seen == Seen::NodeChangeAlone) {
            rig.bus.SetMonitorAvailable(false);  // only the events the test hands over
            rig.bus.AddReceiver({.version = 210, .versionAfterFinish = 216});
        } else {
            rig.bus.SetMonitorKind(sim::SimBus::MonitorKind::Events);
            rig.bus.AddReceiver(
                {.version = 210, .versionAfterFinish = 216, .permissionDeniedAfterArrival = 1200ms});
            rig.clock.SleepFor(1200ms);
        }
        rig.controller.InitDialog();
        ASSERT_TRUE(rig.controller.Receiver().Supported());
        rig.controller.OnBnClickedUsbUpdate();
        rig.Pass(100ms);
        rig.Pass(400ms);  // back in boot mode
        if (seen == Seen::NodeChangeAlone) {
            rig.controller.OnDeviceChange(DeviceEvent::DevNodesChanged);
            EXPECT_TRUE(rig.controller.WaitingForBootMode());
            EXPECT_EQ(rig.controller.Receiver().what, Identified::Absent) << "not looked at yet";
            EXPECT_FALSE(rig.view.buttonEnabled());
            rig.Pass(250ms);  // the next tick looks at it
        } else {
            EXPECT_TRUE(rig.controller.AccessDenied());
            EXPECT_FALSE(rig.controller.IsRunning());
            for (int i = 0; i < 20 && !rig.controller.IsRunning(); ++i) {
                rig.Pass(250ms);  // tried again until udev is done
            }
        }
        ASSERT_TRUE(rig.controller.IsRunning());
        rig.controller.OnRunEnded();
        ASSERT_TRUE(rig.controller.LastOutcome().succeeded())
            << rig.controller.LastOutcome().failure.Describe();
        ASSERT_EQ(rig.view.confirmations().size(), 1u);
        EXPECT_EQ(rig.view.confirmations()[0].text, "New firmware 2.16 and current is 2.10\n");
        rig.PassTicks(48);  // past the end of the wait as it was asked for
        EXPECT_EQ(rig.view.messages().size(), 1u) << "the success message alone";
        EXPECT_EQ(rig.bus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 1u);
    }
}

// The button is disabled from the start of the update thread, the file dialog included, to the run's end;
// then it does something again.
TEST_F(ControllerTest, ButtonIsDisabledWhileTheFileIsChosen) {
    bus.AddReceiver({.startMode = sim::Mode::Boot});
    view.fileToChoose.reset();  // cancelled: the receiver stays in boot mode
    controller->InitDialog();
    controller->OnRunEnded();
    EXPECT_TRUE(view.buttonEnabled());
    controller->OnBnClickedUsbUpdate();
    controller->OnRunEnded();
    EXPECT_EQ(view.buttonAtFileDialogs(), (std::vector<bool>{false, false}));
    EXPECT_TRUE(view.buttonEnabled());
}

// Nothing thrown in a handler crosses the event loop, the timer's included; it is logged and told.
TEST_F(ControllerTest, AnExceptionInTheTimerIsCaughtAndTold) {
    struct ArmedBus final : HidBus {
        explicit ArmedBus(HidBus& wrapped) : inner(wrapped) {}
        std::optional<std::vector<HidInterfaceInfo>> Enumerate() override {
            if (armed) {
                throw std::bad_alloc();
            }
            return inner.Enumerate();
        }
        OpenResult Open(const std::string& path) override { return inner.Open(path); }
        std::unique_ptr<DeviceMonitor> CreateMonitor() override { return nullptr; }
        Clock& GetClock() override { return inner.GetClock(); }
        HidBus& inner;
        bool armed = false;
    } armed(bus);
    bus.AddReceiver({.permissionDenied = true});  // the timer tries it again
    CUpdateController local(armed, view, test::InLanguage(LANG_EN_US));
    local.InitDialog();
    armed.armed = true;
    for (int i = 0; i < 4; ++i) {
        clock.SleepFor(250ms);
        local.OnTimer();
    }
    const auto failures = view.failures();
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.back().action, "handle the timer");
    EXPECT_EQ(failures.back().cause, FailureCause::Internal);
    ASSERT_FALSE(view.messages().empty());
    EXPECT_EQ(view.messages().back().text.rfind("An error inside this program", 0), 0u);
    EXPECT_FALSE(local.IsRunning());
}

}  // namespace
}  // namespace vorlix

namespace vorlix {
namespace {

// One program per receiver, with the system's locks (in a folder of the test's own): while another program
// holds the receiver, the dialog sends it nothing that changes it and says who has it, in the user's
// language; the button asks again, and once the receiver is free the update runs, holding the lock until its
// end.
class DialogLockTest : public ControllerTest {
  protected:
    // The locks' folder under POSIX is the runtime directory's; Windows' named mutexes need none.
    DialogLockTest() {
#ifndef _WIN32
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        m_before = before ? std::optional<std::string>(before) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
#endif
    }
    ~DialogLockTest() override {
#ifndef _WIN32
        if (m_before) {
            setenv("XDG_RUNTIME_DIR", m_before->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
#endif
    }
    std::unique_ptr<CUpdateController> Dialog(uint16_t language) {
        return std::make_unique<CUpdateController>(
            bus, view,
            test::InLanguage(language, {.locks = MakeSystemReceiverLocks({"vorlix-update", "sim"})}));
    }

    // The program that writes the receiver on port 1-1 besides the dialog.
    std::unique_ptr<ReceiverLocks> other = MakeSystemReceiverLocks({"vorlix-fw", "sim"});
    const std::string pid = std::to_string(getpid());

  private:
    std::optional<std::string> m_before;
};

TEST_F(DialogLockTest, ABusyReceiverGetsNothingAndTheButtonAsksAgain) {
    sim::ReceiverConfig config;
    config.version = 210;
    config.versionAfterFinish = 216;
    bus.AddReceiver(config);
    LockAttempt held = other->TryLock({"1-1", "/sim/hidraw0"});
    ASSERT_EQ(held.end, LockAttempt::End::Held) << held.reason;

    controller = Dialog(LANG_ZH_CN);
    controller->InitDialog();
    controller->OnBnClickedUsbUpdate();
    Pass(1s);
    EXPECT_EQ(Commands(), std::vector<uint16_t>{CMD_GET_INFO}) << "nothing but the identification";
    EXPECT_EQ(view.notice(), "另一个程序正在升级这个接收器: vorlix-fw (pid " + pid +
                                 ")，本程序没有向它发送任何内容。\r\n请在它完成后点击“USB 升级”重试。");
    EXPECT_TRUE(view.buttonEnabled());

    controller = Dialog(LANG_EN_US);
    controller->InitDialog();
    controller->OnBnClickedUsbUpdate();
    EXPECT_EQ(view.notice(),
              "Another program is updating this receiver: vorlix-fw (pid " + pid +
                  "); nothing was sent to it.\r\nClick \"USB Update\" to try again when it is done.");

    held.lock.reset();  // that program has ended
    controller->OnBnClickedUsbUpdate();
    EXPECT_EQ(view.notice(), "");
    EXPECT_EQ(other->TryLock({"1-1", "/sim/hidraw0"}).end, LockAttempt::End::Busy) << "the dialog holds it";
    Pass(500ms);  // back in boot mode: the update runs
    ASSERT_TRUE(controller->IsRunning());
    controller->OnRunEnded();
    ASSERT_TRUE(controller->LastOutcome().succeeded()) << controller->LastOutcome().failure.Describe();
    EXPECT_EQ(other->TryLock({"1-1", "/sim/hidraw0"}).end, LockAttempt::End::Held)
        << "released at the run's end";
}

TEST_F(DialogLockTest, AReceiverInBootModeThatAnotherProgramHoldsIsNotWritten) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    bus.AddReceiver(config);
    LockAttempt held = other->TryLock({"1-1", "/sim/hidraw0"});
    ASSERT_EQ(held.end, LockAttempt::End::Held) << held.reason;

    controller = Dialog(LANG_EN_US);
    controller->InitDialog();
    EXPECT_FALSE(controller->IsRunning());
    EXPECT_EQ(controller->RunsStarted(), 0u);
    EXPECT_EQ(Commands(), std::vector<uint16_t>{CMD_GET_TYPE});
    EXPECT_NE(view.notice().find("vorlix-fw (pid " + pid + ")"), std::string::npos) << view.notice();
}

}  // namespace
}  // namespace vorlix
