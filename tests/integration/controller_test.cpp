#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <system_error>

#include "app/update_controller.h"
#include "tests/support/firmware_files.h"
#include "tests/support/locale_guard.h"
#include "tests/support/recording_view.h"
#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() {
        locale.Set({.lang = "en_US.UTF-8"});
        view.fileToChoose = dir.Write("fw.dat", test::MakeFirmware(spec));
    }

    // Lets simulated time pass and hands the device events it brought to the controller, as the event loop
    // does.
    void Pass(std::chrono::milliseconds t) {
        clock.SleepFor(t);
        controller->DispatchDeviceEvents();
    }

    std::vector<uint16_t> Commands(size_t receiver = 0) const {
        std::vector<uint16_t> out;
        for (const auto& c : bus.Receiver(receiver).received) {
            out.push_back(c.command);
        }
        return out;
    }

    test::LocaleGuard locale;
    test::TempDir dir;
    test::FirmwareSpec spec{.version = 216, .bodyLength = 1000};
    VirtualClock clock;
    sim::SimBus bus{clock};
    test::RecordingView view;
    std::unique_ptr<CUpdateController> controller = std::make_unique<CUpdateController>(bus, view);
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
    EXPECT_EQ(controller->DeviceState(), DEVSTATE_SUPPORTED);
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
    EXPECT_TRUE(view.runEnded());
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
    CUpdateController local(throwing, quiet);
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
         sim::ReceiverConfig{.faults = {{sim::FaultKind::NoReply, CMD_GET_INFO, -1}}}, false},
        {"normal mode, type 0x6009", sim::ReceiverConfig{.deviceType = 0x6009}, true},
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
        CUpdateController local(localBus, localView);
        local.InitDialog();
        EXPECT_EQ(localView.buttonEnabled(), c.button);
        EXPECT_EQ(localView.caption(), "Vorlix Update v2.15");
        EXPECT_EQ(localView.progress(), 0);
        EXPECT_FALSE(local.IsRunning());
        EXPECT_EQ(local.DeviceState(), DEVSTATE_INITIAL);
        // A click does nothing without a supported receiver.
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

    // Re-plugging offers the update again.
    bus.Unplug(0);
    Pass(10ms);
    bus.Replug(0);
    Pass(10ms);
    controller->OnRunEnded();
    EXPECT_EQ(controller->RunsStarted(), 2u);
}

TEST_F(ControllerTest, FailedRunThenReplugInBootModeSucceeds) {
    sim::ReceiverConfig config;
    config.startMode = sim::Mode::Boot;
    config.faults = {{sim::FaultKind::NoReply, CMD_WRITE, 3}};
    bus.AddReceiver(config);
    controller->InitDialog();
    controller->OnRunEnded();
    ASSERT_EQ(controller->LastOutcome().end, RunOutcome::End::Failed);
    EXPECT_EQ(controller->LastOutcome().failure.step, 9);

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

}  // namespace
}  // namespace vorlix
