// The dialog driven by clicks against the simulated receiver, in real time with fast timing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "app/dialog/failure_messages.h"
#include "app/qt/modal_script.h"
#include "app/qt/update_dlg.h"
#include "device/clock.h"
#include "protocol/update_packet.h"
#include "sim/sim_bus.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/firmware_files.h"
#include "tests/support/fixed_language.h"
#include "tests/support/numeric_locale.h"
#include "text/texts.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

using gui_test::kFast;
using gui_test::kTimeoutMs;
using gui_test::Text;

// What the accessibility tree calls a window: a screen reader announces it by this role.
QAccessible::Role RoleOf(QWidget* window) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
    return iface ? iface->role() : QAccessible::NoRole;
}

// Clicks the button of a message box; records the box's text, caption and role on the way.
ModalScript::Step Click(QMessageBox::StandardButton which, QString* text = nullptr,
                        QString* caption = nullptr, QAccessible::Role* role = nullptr) {
    return [=](QWidget* modal) {
        QMessageBox* box = AsMessageBox(modal);
        if (!box || !box->button(which)) {
            return false;
        }
        if (text) {
            *text = box->text();
        }
        if (caption) {
            *caption = box->windowTitle();
        }
        if (role) {
            *role = RoleOf(box);
        }
        QTest::mouseClick(box->button(which), Qt::LeftButton);
        return true;
    };
}

// A dialog whose update thread can be held after half the image was acknowledged, so that the test can act in
// the middle of a run however fast the receiver is.
class HeldDlg final : public CUpdateDlg {
  public:
    using CUpdateDlg::CUpdateDlg;
    ~HeldDlg() override { Release(); }

    void OnTransfer(uint32_t acknowledged, uint32_t total) override {
        std::unique_lock lock(m_mutex);
        if (m_held || acknowledged * 2 < total) {
            return;
        }
        m_held = true;
        m_changed.notify_all();
        // Bounded, so that a failing test cannot hang the run.
        m_changed.wait_for(lock, std::chrono::milliseconds(kTimeoutMs), [this] { return m_released; });
    }
    bool Held() {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

class DialogTest : public ::testing::Test {
  protected:
    void SetLanguage(const char* lang) { language = LanguageFromLocaleName(lang); }
    // The dialog's options, its texts in the language set last.
    ControllerOptions Options(ControllerOptions options = {}) const {
        return test::InLanguage(language, std::move(options));
    }

    // The file dialog step: types the firmware's path and accepts, noting what the dialog offered.
    ModalScript::Step ChooseFirmware() {
        return [this](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                return false;
            }
            offeredFilters = dialog->nameFilters();
            offeredFolder = dialog->directory().absolutePath();
            return AcceptFileDialog(modal, QString::fromStdString(firmwarePath));
        };
    }

    // Clicks the update button once it is enabled.
    void ClickUpdate(CUpdateDlg& dialog) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeoutMs));
        QTest::mouseClick(dialog.UpdateButton(), Qt::LeftButton);
    }

    uint16_t language = LANG_EN_US;
    test::TempDir dir;
    test::FirmwareSpec spec{.version = 215, .bodyLength = 4600};
    std::string firmwarePath = dir.Write("fw.dat", test::MakeFirmware(spec));
    sim::SimBus bus{SystemClock(), kFast};
    ModalScript script;
    QStringList offeredFilters;
    QString offeredFolder;
};

TEST_F(DialogTest, StartDecidesTheButton) {
    SetLanguage("en_US.UTF-8");
    struct Case {
        const char* what;
        std::optional<sim::ReceiverConfig> receiver;
        bool enabled;
    } cases[] = {
        {"no receiver", std::nullopt, false},
        {"normal mode, answers", sim::ReceiverConfig{}, true},
        // Told in the window, and the button asks again.
        {"normal mode, never answers",
         sim::ReceiverConfig{.faults = {{sim::FaultKind::NoReply, CMD_GET_INFO, -1, -1}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimBus localBus(SystemClock(), kFast);
        if (c.receiver) {
            localBus.AddReceiver(*c.receiver);
        }
        CUpdateDlg dialog(localBus, nullptr, Options());
        dialog.show();  // the search and the identification run when the dialog is first shown
        EXPECT_EQ(dialog.UpdateButton()->isEnabled(), c.enabled);
        EXPECT_EQ(Text(dialog.windowTitle()), "Vorlix Update v2.15");
        EXPECT_EQ(dialog.Progress()->value(), 0);
        EXPECT_FALSE(dialog.UpgradedLabel()->isVisible());
        EXPECT_FALSE(dialog.Controller().IsRunning());
    }
}

TEST_F(DialogTest, TextsFollowTheUiLanguage) {
    struct Case {
        const char* lang;
        const char* button;
        const char* info;
        std::string_view note;
        const char* upgraded;
    } cases[] = {
        {"zh_CN.UTF-8", "USB 升级", "1. 插入接收器。 \n\n2. 点击 USB 升级按钮，选择固件文件(.dat)升级。", "",
         "升级成功。"},
        {"zh_TW.UTF-8", "USB Update",
         "1. Make Receiver connect with PC.\n\n2. Click \"USB Update\" button and select firmware file.",
         PRODUCT_NOTE, "Firmware upgraded!"},
        {"en_US.UTF-8", "USB Update",
         "1. Make Receiver connect with PC.\n\n2. Click \"USB Update\" button and select firmware file.",
         PRODUCT_NOTE, "Firmware upgraded!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        SetLanguage(c.lang);
        sim::SimBus localBus(SystemClock(), kFast);
        CUpdateDlg dialog(localBus, nullptr, Options());
        dialog.show();
        EXPECT_EQ(Text(dialog.UpdateButton()->text()), c.button);
        EXPECT_EQ(Text(dialog.Info()->text()), c.info);
        EXPECT_EQ(Text(dialog.ProductNote()->text()), c.note);
        EXPECT_EQ(Text(dialog.UpgradedLabel()->text()), c.upgraded);
        EXPECT_EQ(Text(dialog.windowTitle()), "Vorlix Update v2.15");
    }
}

struct UpdateCase {
    const char* lang;
    const char* filter;
    const char* confirmation;
    const char* success;
};

class WholeUpdateTest : public DialogTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(WholeUpdateTest, ByClicks) {
    const UpdateCase& c = GetParam();
    SetLanguage(c.lang);
    bus.AddReceiver({.version = 210, .versionAfterFinish = 215});
    CUpdateDlg dialog(bus, nullptr, Options());
    QSignalSpy progress(dialog.Progress(), &QProgressBar::valueChanged);
    // The button's state at the moment the label appears.
    std::optional<bool> buttonWhenLabelShown;
    struct LabelWatch : QObject {
        std::function<void()> onShow;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Show) {
                onShow();
            }
            return false;
        }
    } watch;
    watch.onShow = [&] { buttonWhenLabelShown = dialog.UpdateButton()->isEnabled(); };
    dialog.UpgradedLabel()->installEventFilter(&watch);

    QString confirmation, confirmationCaption, success, successCaption;
    QAccessible::Role confirmationRole = QAccessible::NoRole, successRole = QAccessible::NoRole;
    script.Then(ChooseFirmware())
        .Then(Click(QMessageBox::Ok, &confirmation, &confirmationCaption, &confirmationRole))
        .Then(Click(QMessageBox::Ok, &success, &successCaption, &successRole));
    dialog.show();
    ClickUpdate(dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && dialog.UpgradedLabel()->isVisible(); }, kTimeoutMs))
        << script.Answered() << " of 3 windows answered";

    EXPECT_EQ(offeredFilters, QStringList{QString::fromUtf8(c.filter)});
    EXPECT_EQ(offeredFolder, QDir::current().absolutePath());
    EXPECT_EQ(Text(confirmation), c.confirmation);
    EXPECT_EQ(Text(success), c.success);
    EXPECT_EQ(Text(confirmationCaption), "Vorlix Update v2.15");
    EXPECT_EQ(Text(successCaption), "Vorlix Update v2.15");
    // Dialogs to a screen reader, not alerts: it would announce the success as a warning ("警告").
    EXPECT_EQ(confirmationRole, QAccessible::Dialog);
    EXPECT_EQ(successRole, QAccessible::Dialog);
    int highest = 0;
    for (const auto& args : progress) {
        highest = std::max(highest, args.at(0).toInt());
    }
    EXPECT_EQ(highest, 100);
    EXPECT_EQ(dialog.Progress()->value(), 0);  // reset after the image was verified
    EXPECT_EQ(buttonWhenLabelShown, std::optional<bool>(false));

    const auto file = test::MakeFirmware(spec);
    EXPECT_EQ(bus.Receiver(0).WrittenImage(), std::vector<uint8_t>(file.begin() + 28, file.end()));
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_FINISH), 1u);

    // The receiver comes back in normal mode with the new version, and the label stays.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !dialog.Controller().IsRunning() && dialog.Controller().DeviceVersion() == 215; },
        kTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeoutMs));
    EXPECT_TRUE(dialog.UpgradedLabel()->isVisible());
    EXPECT_EQ(dialog.Controller().RunsStarted(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WholeUpdateTest,
    ::testing::Values(UpdateCase{"en_US.UTF-8", "File type(*.dat)", "New firmware 2.15 and current is 2.10\n",
                                 "\n Firmware upgraded! \n"},
                      UpdateCase{"zh_CN.UTF-8", "文件类型中显示的内容(*.dat)",
                                 "升级新固件 2.15 当前版本为 2.10\n", "\n 升级成功。 \n"}),
    [](const auto& p) { return std::string(p.param.lang).substr(0, 5); });

TEST_F(DialogTest, WrongTypeIsRefusedWithItsMessage) {
    SetLanguage("en_US.UTF-8");
    firmwarePath = dir.Write("other.dat", test::MakeFirmware({.type = 0x6009}));
    bus.AddReceiver({});
    CUpdateDlg dialog(bus, nullptr, Options());
    QString message, caption;
    script.Then(ChooseFirmware()).Then(Click(QMessageBox::Ok, &message, &caption));
    dialog.show();
    ClickUpdate(dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && !dialog.Controller().IsRunning(); }, kTimeoutMs));
    EXPECT_EQ(Text(message), WRONG_TYPE_MESSAGE);
    EXPECT_EQ(Text(caption), "Vorlix Update v2.15");
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_BEGIN), 0u);
    EXPECT_FALSE(dialog.UpgradedLabel()->isVisible());
}

TEST_F(DialogTest, CancelledConfirmationSendsNothing) {
    SetLanguage("zh_CN.UTF-8");
    bus.AddReceiver({});
    CUpdateDlg dialog(bus, nullptr, Options());
    QString okText, cancelText;
    script.Then(ChooseFirmware()).Then([&](QWidget* modal) {
        QMessageBox* box = AsMessageBox(modal);
        if (!box) {
            return false;
        }
        okText = box->button(QMessageBox::Ok)->text();
        cancelText = box->button(QMessageBox::Cancel)->text();
        return Click(QMessageBox::Cancel)(modal);
    });
    dialog.show();
    ClickUpdate(dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && !dialog.Controller().IsRunning(); }, kTimeoutMs));
    EXPECT_EQ(Text(okText), "确定");
    EXPECT_EQ(Text(cancelText), "取消");
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_BEGIN), 0u);
    EXPECT_EQ(dialog.Controller().LastOutcome().end, RunOutcome::End::NotSelected);
}

class CloseDuringRunTest : public DialogTest {
  protected:
    // Starts an update and waits until it is held halfway through the image.
    void StartAndHold(HeldDlg& dialog) {
        script.Then(ChooseFirmware()).Then(Click(QMessageBox::Ok));
        dialog.show();
        ClickUpdate(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Held(); }, kTimeoutMs));
        ASSERT_TRUE(dialog.Controller().IsRunning());
    }
};

TEST_F(CloseDuringRunTest, DecliningKeepsTheRunGoingToSuccess) {
    SetLanguage("en_US.UTF-8");
    bus.AddReceiver({});
    HeldDlg dialog(bus, nullptr, Options());
    StartAndHold(dialog);

    // Escape asks first, as the close button does.
    QString question;
    script.Then(Click(QMessageBox::Cancel, &question));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(question, QString::fromStdString(LoadText(TXT_CLOSE_DURING_RUN, language)));
    script.Then(Click(QMessageBox::Cancel));
    dialog.close();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.ClosingAfterRun());

    script.Then(Click(QMessageBox::Ok));  // the success message
    dialog.Release();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && !dialog.Controller().IsRunning(); }, kTimeoutMs));
    EXPECT_TRUE(dialog.Controller().LastOutcome().succeeded());
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_FINISH), 1u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.UpgradedLabel()->isVisible());
}

TEST_F(CloseDuringRunTest, ConfirmingStopsTheRunWithoutFinishAndCloses) {
    SetLanguage("zh_CN.UTF-8");
    bus.AddReceiver({});
    HeldDlg dialog(bus, nullptr, Options());
    StartAndHold(dialog);

    QString question;
    script.Then(Click(QMessageBox::Ok, &question));
    dialog.close();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(question, QString::fromStdString(LoadText(TXT_CLOSE_DURING_RUN, language)));
    EXPECT_TRUE(Text(question).starts_with("正在升级"));
    // Still open: it closes when the run has ended.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.ClosingAfterRun());
    // Asking again while it waits changes nothing and asks nothing.
    dialog.close();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    dialog.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kTimeoutMs));
    EXPECT_FALSE(dialog.Controller().IsRunning());
    EXPECT_EQ(dialog.Controller().LastOutcome().end, RunOutcome::End::Cancelled);
    const sim::ReceiverState receiver = bus.Receiver(0);
    EXPECT_EQ(receiver.CountReceived(CMD_FINISH), 0u);
    EXPECT_EQ(receiver.CountReceived(CMD_VERIFY), 0u);
    EXPECT_EQ(receiver.mode, sim::Mode::Boot);
    // It stopped at the next chunk boundary: the 50 chunks acknowledged before it was held, and no more.
    EXPECT_EQ(receiver.CountReceived(CMD_WRITE), 50u);
}

TEST_F(CloseDuringRunTest, CloseIsRefusedWhileTheFileDialogIsOpen) {
    SetLanguage("en_US.UTF-8");
    bus.AddReceiver({});
    HeldDlg dialog(bus, nullptr, Options());
    bool stillOpen = false;
    bool fileDialogStillOn = false;
    script.Then([&](QWidget* modal) {
        if (!qobject_cast<QFileDialog*>(modal)) {
            return false;
        }
        dialog.close();  // no question, no deadlock
        stillOpen = dialog.isVisible();
        fileDialogStillOn = QApplication::activeModalWidget() == modal;
        static_cast<QDialog*>(modal)->reject();
        return true;
    });
    dialog.show();
    ClickUpdate(dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && !dialog.Controller().IsRunning(); }, kTimeoutMs));
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(fileDialogStillOn);
    EXPECT_EQ(dialog.Controller().LastOutcome().end, RunOutcome::End::NotSelected);
    EXPECT_TRUE(dialog.isVisible());
    // Once the run has ended the dialog closes at once.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
}

// What a failure box showed, and what the dialog looked like behind it.
struct SeenBox {
    QString text;
    QString details;  // behind the box's details button
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int bar = -1;
    bool button = true;
    QAccessible::Role role = QAccessible::NoRole;
};

// Clicks OK in a failure box once it is there, noting what it showed and the dialog behind it.
ModalScript::Step SeeFailure(CUpdateDlg& dialog, SeenBox& seen) {
    return [&dialog, &seen](QWidget* modal) {
        QMessageBox* box = AsMessageBox(modal);
        if (!box || box->icon() != QMessageBox::Warning) {
            return false;
        }
        seen = {box->text(), box->detailedText(),        box->windowTitle(),
                box->icon(), dialog.Progress()->value(), dialog.UpdateButton()->isEnabled(),
                RoleOf(box)};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    };
}

// The receiver fails one run and stays in boot mode: the box says what happened, the bar is at 0, and the
// button, clicked again without a replug, finishes a second update.
struct RetryCase {
    const char* name;
    sim::Fault fault;
    const char* message;
};

class FailureThenRetryTest : public DialogTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(FailureThenRetryTest, ByTheButton) {
    const RetryCase& c = GetParam();
    SetLanguage("en_US.UTF-8");
    bus.AddReceiver({.version = 210, .versionAfterFinish = 215, .faults = {c.fault}});
    CUpdateDlg dialog(bus, nullptr,
                      Options({.supportLog = "/home/user/.local/state/vorlix-update/run-1.jsonl"}));
    SeenBox seen;
    script.Then(ChooseFirmware()).Then(Click(QMessageBox::Ok)).Then(SeeFailure(dialog, seen));
    dialog.show();
    ClickUpdate(dialog);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return script.Done() && dialog.Controller().LastOutcome().end == RunOutcome::End::Failed; },
        kTimeoutMs))
        << script.Answered() << " of 3 windows answered";

    // The cause and the action are the box's text, the support log's path is behind its details button: a
    // screen reader reads the text when the box opens and would read a path out group by group.
    EXPECT_TRUE(Text(seen.text).starts_with(c.message)) << Text(seen.text);
    EXPECT_EQ(Text(seen.text).find("Details for support"), std::string::npos) << Text(seen.text);
    EXPECT_EQ(Text(seen.details), "Details for support: /home/user/.local/state/vorlix-update/run-1.jsonl");
    EXPECT_EQ(Text(seen.caption), "Vorlix Update v2.15");
    EXPECT_EQ(seen.role, QAccessible::AlertMessage);  // a failure stays an alert
    EXPECT_EQ(seen.bar, 0);
    EXPECT_EQ(bus.Receiver(0).mode, sim::Mode::Boot);

    // The same button, no replug: straight into the update.
    script.Then(ChooseFirmware()).Then(Click(QMessageBox::Ok)).Then(Click(QMessageBox::Ok));
    ClickUpdate(dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && dialog.UpgradedLabel()->isVisible(); }, kTimeoutMs))
        << script.Answered() << " of 3 windows answered";
    EXPECT_TRUE(dialog.Controller().LastOutcome().succeeded());
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_ENTER_BOOT), 1u);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_FINISH), 1u);
    const auto file = test::MakeFirmware(spec);
    EXPECT_EQ(bus.Receiver(0).WrittenImage(), std::vector<uint8_t>(file.begin() + 28, file.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailureThenRetryTest,
    ::testing::Values(
        RetryCase{"LostChunk",
                  {sim::FaultKind::NoReply, CMD_WRITE, 40},
                  "The receiver stopped answering at 40%. The update was not finished; the receiver stays in "
                  "boot mode.\nClick \"USB Update\" to try again."},
        RetryCase{"CrcMismatch",
                  {sim::FaultKind::CrcMismatch, CMD_VERIFY, 0},
                  "Verification failed: the image did not arrive intact, and the update was not finished.\n"
                  "Click \"USB Update\" to try again."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DialogTest, FailureBoxIsInChineseForAChineseUser) {
    SetLanguage("zh_CN.UTF-8");
    bus.AddReceiver({.faults = {{sim::FaultKind::CrcMismatch, CMD_VERIFY, 0}}});
    CUpdateDlg dialog(bus, nullptr, Options());
    SeenBox seen;
    script.Then(ChooseFirmware()).Then(Click(QMessageBox::Ok)).Then(SeeFailure(dialog, seen));
    dialog.show();
    ClickUpdate(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kTimeoutMs));
    EXPECT_EQ(Text(seen.text), "校验失败：固件没有完整写入接收器，升级没有完成。\n请点击“USB 升级”重试。");
    EXPECT_EQ(Text(seen.caption), "Vorlix Update v2.15");
}

// After the boot request the receiver leaves and does not come back in boot mode: the wait ends with a box,
// and when the receiver is back the button updates it.
TEST_F(DialogTest, BootModeThatNeverComesIsToldAndTheDialogGoesOn) {
    SetLanguage("en_US.UTF-8");
    bus.AddReceiver({.versionAfterFinish = 215, .faults = {{sim::FaultKind::Disconnect, CMD_ENTER_BOOT, 0}}});
    CUpdateDlg dialog(bus, nullptr, Options({.bootModeWait = 300ms}));
    SeenBox seen;
    script.Then(SeeFailure(dialog, seen));
    dialog.show();
    ClickUpdate(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kTimeoutMs));
    EXPECT_EQ(
        Text(seen.text),
        "The receiver did not come back in boot mode within 10 seconds.\nClick \"USB Update\" to try again; "
        "if the receiver is gone, plug it in again.");
    EXPECT_EQ(seen.bar, 0);
    EXPECT_FALSE(seen.button) << "no receiver to click for";
    EXPECT_FALSE(dialog.Controller().WaitingForBootMode());

    bus.Replug(0);
    script.Then(ChooseFirmware()).Then(Click(QMessageBox::Ok)).Then(Click(QMessageBox::Ok));
    ClickUpdate(dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && dialog.UpgradedLabel()->isVisible(); }, kTimeoutMs))
        << script.Answered() << " of 3 windows answered";
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_FINISH), 1u);
}

// A supported receiver swapped for one of another type, in the real dialog: the window names the type in
// the user's language, the button is disabled and nothing changes that receiver; the supported one plugged
// back in can be updated at once.
TEST_F(DialogTest, ReceiverOfAnotherTypeIsNamedInTheWindow) {
    const struct {
        const char* locale;
        const char* line;
    } cases[] = {
        {"en_US.UTF-8", "This receiver (type 0x6009) cannot be updated by this program."},
        {"zh_CN.UTF-8", "本程序无法升级这个接收器（类型 0x6009）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        SetLanguage(c.locale);
        sim::SimBus localBus(SystemClock(), kFast);
        const size_t good = localBus.AddReceiver({});
        CUpdateDlg dialog(localBus, nullptr, Options());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeoutMs));

        localBus.Unplug(good);
        const size_t other = localBus.AddReceiver({.deviceType = 0x6009});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return dialog.Info()->text() == QString::fromUtf8(c.line); }, kTimeoutMs))
            << dialog.Info()->text().toStdString();
        EXPECT_FALSE(dialog.UpdateButton()->isEnabled());
        QTest::mouseClick(dialog.UpdateButton(), Qt::LeftButton);
        QTest::qWait(300);
        EXPECT_EQ(localBus.Receiver(other).CountReceived(CMD_ENTER_BOOT), 0u);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        localBus.Unplug(other);
        localBus.Replug(good);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeoutMs));
        EXPECT_EQ(dialog.Info()->text(),
                  QString::fromStdString(LoadText(TXT_INSTRUCTIONS, language)).replace("\r\n", "\n"));
    }
}

// No rule installed: the window says so once, in place of the instructions, and goes on by itself when access
// is granted, through the udev event and without one.
TEST_F(DialogTest, AccessDeniedThenGranted) {
    SetLanguage("en_US.UTF-8");
    for (const auto kind : {sim::SimBus::MonitorKind::Events, sim::SimBus::MonitorKind::Rescan}) {
        const bool events = kind == sim::SimBus::MonitorKind::Events;
        SCOPED_TRACE(events ? "udev events" : "rescans");
        sim::SimBus localBus(SystemClock(), kFast);
        localBus.SetMonitorKind(kind);
        localBus.AddReceiver({.versionAfterFinish = 215, .permissionDenied = true});
        // Where the event heals it, trying again must not.
        const Clock::Duration retry = events ? Clock::Duration(std::chrono::hours(1)) : 100ms;
        CUpdateDlg dialog(localBus, nullptr, Options({.accessRetry = retry, .accessGrace = 100ms}));
        dialog.show();
        const QString notice = QString::fromStdString(AccessDeniedNotice(language)).replace("\r\n", "\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Info()->text() == notice; }, kTimeoutMs));
        EXPECT_FALSE(dialog.UpdateButton()->isEnabled());
        // It stays told, with no box, however long it lasts.
        QTest::qWait(400);
        EXPECT_EQ(dialog.Info()->text(), notice);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        localBus.SetPermissionDenied(0, false);
        if (events) {
            localBus.Trigger(0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeoutMs));
        EXPECT_TRUE(Text(dialog.Info()->text()).starts_with("1. Make Receiver connect with PC."));

        script.Then(ChooseFirmware()).Then(Click(QMessageBox::Ok)).Then(Click(QMessageBox::Ok));
        ClickUpdate(dialog);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return script.Done() && dialog.UpgradedLabel()->isVisible(); }, kTimeoutMs))
            << script.Answered() << " of 3 windows answered";
        EXPECT_EQ(localBus.Receiver(0).CountReceived(CMD_FINISH), 1u);
    }
}

// Qt sets the C library's locale from the environment; the confirmation's numbers do not follow it.
TEST_F(DialogTest, ConfirmationUnderACommaDecimalLocale) {
    SetLanguage("en_US.UTF-8");
    test::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.Active()) << test::CommaDecimalLocale::Missing();
    bus.AddReceiver({.version = 210});
    CUpdateDlg dialog(bus, nullptr, Options());
    QString confirmation;
    script.Then(ChooseFirmware()).Then(Click(QMessageBox::Cancel, &confirmation));
    dialog.show();
    ClickUpdate(dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && !dialog.Controller().IsRunning(); }, kTimeoutMs));
    EXPECT_EQ(Text(confirmation), "New firmware 2.15 and current is 2.10\n");
}

}  // namespace
}  // namespace vorlix
