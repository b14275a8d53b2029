// The dialog as assistive technology sees it, in process: the accessible names, descriptions and values, the
// keyboard alone through a whole update, and the layout at the scale factor the environment sets (the test
// command runs that again at 150 % and 200 %). What a screen reader is told as things change needs the
// platform's accessibility bridge, which the offscreen platform lacks: tests/gui/atspi_update.py reads those
// events from the AT-SPI bus.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/dialog/failure_messages.h"
#include "app/qt/modal_script.h"
#include "app/qt/update_dlg.h"
#include "device/clock.h"
#include "protocol/update_packet.h"
#include "sim/sim_bus.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/firmware_files.h"
#include "tests/support/fixed_language.h"
#include "text/texts.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

using gui_test::kFast;
using gui_test::kTimeoutMs;
using gui_test::Text;

QAccessibleInterface* Iface(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

class AccessibilityTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string firmwarePath =
        dir.Write("fw.dat", test::MakeFirmware({.version = 215, .bodyLength = 46 * 300}));
    sim::SimBus bus{SystemClock(), kFast};
    ModalScript script;
};

TEST_F(AccessibilityTest, EveryControlHasARoleANameAndADescriptionInTheUsersLanguage) {
    struct Case {
        const char* lang;
        const char* button;
        const char* buttonDescription;
        const char* progress;
        const char* progressDescription;
        const char* instructions;
        const char* infoDescription;
        std::string_view note;
        const char* upgraded;
    } cases[] = {
        {"en_US.UTF-8", "USB Update", "Puts the receiver into update mode, then asks for the firmware file",
         "Progress", "How much of the firmware has been written to the receiver, in percent",
         "1. Make Receiver connect with PC.", "Instructions and status", PRODUCT_NOTE, "Firmware upgraded!"},
        {"zh_CN.UTF-8", "USB 升级", "让接收器进入升级模式，然后选择固件文件", "进度",
         "固件已写入接收器的百分比", "1. 插入接收器。", "说明与状态", "", "升级成功。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        sim::SimBus localBus(SystemClock(), kFast);
        localBus.AddReceiver({});
        CUpdateDlg dialog(localBus, nullptr, test::InLanguage(LanguageFromLocaleName(c.lang)));
        dialog.show();

        QAccessibleInterface* window = Iface(&dialog);
        EXPECT_EQ(window->role(), QAccessible::Dialog);
        EXPECT_EQ(Text(window->text(QAccessible::Name)), "Vorlix Update v2.15");

        QAccessibleInterface* button = Iface(dialog.UpdateButton());
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(Text(button->text(QAccessible::Name)), c.button);
        EXPECT_EQ(Text(button->text(QAccessible::Description)), c.buttonDescription);
        ASSERT_NE(button->actionInterface(), nullptr);
        EXPECT_TRUE(
            button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        QAccessibleInterface* progress = Iface(dialog.Progress());
        EXPECT_EQ(progress->role(), QAccessible::ProgressBar);
        EXPECT_EQ(Text(progress->text(QAccessible::Name)), c.progress);
        EXPECT_EQ(Text(progress->text(QAccessible::Description)), c.progressDescription);
        ASSERT_NE(progress->valueInterface(), nullptr);
        EXPECT_EQ(progress->valueInterface()->minimumValue().toInt(), 0);
        EXPECT_EQ(progress->valueInterface()->maximumValue().toInt(), 100);
        EXPECT_EQ(progress->valueInterface()->currentValue().toInt(), 0);

        QAccessibleInterface* info = Iface(dialog.Info());
        EXPECT_EQ(info->role(), QAccessible::StaticText);
        EXPECT_TRUE(Text(info->text(QAccessible::Name)).starts_with(c.instructions));
        EXPECT_EQ(Text(info->text(QAccessible::Description)), c.infoDescription);

        EXPECT_EQ(Text(Iface(dialog.ProductNote())->text(QAccessible::Name)), c.note);
        QAccessibleInterface* upgraded = Iface(dialog.UpgradedLabel());
        EXPECT_EQ(Text(upgraded->text(QAccessible::Name)), c.upgraded);
        EXPECT_TRUE(upgraded->state().invisible);
    }
}

// A whole update by keys: Space on the focused button, the path typed into the file dialog and Enter, Enter
// on the confirmation's and the message's default buttons, Escape to close.
TEST_F(AccessibilityTest, TheKeyboardAloneDoesAWholeUpdate) {
    bus.AddReceiver({.versionAfterFinish = 215});
    CUpdateDlg dialog(bus, nullptr, test::InLanguage(LANG_EN_US));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeoutMs));
    EXPECT_EQ(dialog.focusWidget(), dialog.UpdateButton());
    // The button is the only stop of the tab chain: Tab keeps the focus on it.
    QTest::keyClick(dialog.UpdateButton(), Qt::Key_Tab);
    EXPECT_EQ(dialog.focusWidget(), dialog.UpdateButton());

    QString question;
    QString message;
    const QString path = QString::fromStdString(firmwarePath);
    script
        .Then([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files) {
                return false;
            }
            auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!name || name->window() != files) {
                return false;  // the file name box has the focus once the dialog is up
            }
            QTest::keyClicks(name, path);
            QTest::keyClick(name, Qt::Key_Return);
            return true;
        })
        .Then([&](QWidget* modal) {
            QMessageBox* box = AsMessageBox(modal);
            if (!box || box->defaultButton() != box->button(QMessageBox::Ok)) {
                return false;
            }
            question = box->text();
            QTest::keyClick(box, Qt::Key_Return);
            return true;
        })
        .Then([&](QWidget* modal) {
            QMessageBox* box = AsMessageBox(modal);
            if (!box) {
                return false;
            }
            message = box->text();
            QTest::keyClick(box, Qt::Key_Return);
            return true;
        });
    QTest::keyClick(dialog.UpdateButton(), Qt::Key_Space);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script.Done() && dialog.UpgradedLabel()->isVisible(); }, kTimeoutMs))
        << script.Answered() << " of 3 windows answered";
    EXPECT_TRUE(Text(question).find("2.15") != std::string::npos) << Text(question);
    EXPECT_TRUE(Text(message).find("Firmware upgraded!") != std::string::npos) << Text(message);
    EXPECT_EQ(bus.Receiver(0).CountReceived(CMD_FINISH), 1u);

    // The button is back for the upgraded receiver, with the focus; Escape closes the idle dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Controller().IsRunning(); }, kTimeoutMs));
    EXPECT_EQ(dialog.focusWidget(), dialog.UpdateButton());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

// Run at 100 %, and by the test command at 150 % and 200 % (QT_SCALE_FACTOR): every text the window can show
// fits its control, in both languages, and the icon has a picture for the screen's pixel ratio.
TEST(DialogScaleTest, NoTextIsClippedAndTheIconIsSharp) {
    for (const uint16_t language : {LANG_EN_US, LANG_ZH_CN}) {
        SCOPED_TRACE(language);
        sim::SimBus localBus(SystemClock(), kFast);
        CUpdateDlg dialog(localBus, nullptr, test::InLanguage(language));
        dialog.show();
        const qreal ratio = dialog.devicePixelRatioF();
        // The lines the info label shows in place of the instructions, the longest ones included.
        const QStringList infoLines = {
            dialog.Info()->text(),
            QString::fromStdString(AccessDeniedNotice(language)).replace("\r\n", "\n"),
        };
        struct Shown {
            QLabel* label;
            QStringList texts;
        } shown[] = {{dialog.Info(), infoLines},
                     {dialog.ProductNote(), {dialog.ProductNote()->text()}},
                     {dialog.UpgradedLabel(), {dialog.UpgradedLabel()->text()}}};
        for (const Shown& s : shown) {
            const QFontMetrics metrics(s.label->font(), &dialog);
            const QRect room = s.label->contentsRect();
            for (const QString& text : s.texts) {
                const int flags = int(s.label->alignment()) | (s.label->wordWrap() ? Qt::TextWordWrap : 0);
                const QRect needed = metrics.boundingRect(room, flags, text);
                EXPECT_TRUE(room.contains(needed))
                    << s.label->objectName().toStdString() << " at " << ratio << ": needs " << needed.width()
                    << "x" << needed.height() << ", has " << room.width() << "x" << room.height() << " for "
                    << Text(text);
            }
        }
        QPushButton* button = dialog.UpdateButton();
        const QFontMetrics buttonMetrics(button->font(), &dialog);
        EXPECT_LT(buttonMetrics.horizontalAdvance(button->text()), button->width() - 8);
        EXPECT_LE(buttonMetrics.height(), button->height() - 4);

        // The icon is drawn from a picture of the screen's size, not blown up from 32 pixels.
        const QSize wanted = QSize(32, 32) * ratio;
        bool sharp = false;
        for (const QSize& size : dialog.windowIcon().availableSizes()) {
            sharp = sharp || (size.width() >= wanted.width() && size.height() >= wanted.height());
        }
        EXPECT_TRUE(sharp) << "no picture of " << wanted.width() << " pixels";
        EXPECT_EQ(dialog.windowIcon().pixmap(QSize(32, 32), ratio).size(), wanted);
    }
}

}  // namespace
}  // namespace vorlix
