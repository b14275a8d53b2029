/*
 * Tests for the Qt update dialog's geometry and text handling. They check how dialog units scale
 * and round to pixels, that the dialog font is 9 point with glyphs for the Chinese texts, and that
 * each control of `CUpdateDlg` sits at its template rectangle with the expected focus and enabled
 * state. They also check how pipe-separated filter strings become Qt name filters.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/qt/dialog_layout.h"
#include "app/qt/file_filter.h"
#include "app/qt/spoken_line.h"
#include "app/qt/update_dlg.h"
#include "device/clock.h"
#include "sim/sim_bus.h"

namespace vorlix {
namespace {

TEST(DialogUnitsTest, ScalesAndRoundsToTheNearestPixel) {
    // 7 × 15 pixels per character: 246 × 140 units are 430.5 × 262.5 pixels, rounded up to 431 × 263.
    const DialogUnits du(7, 15);
    EXPECT_EQ(du.ToPixels(QSize(246, 140)), QSize(431, 263));
    // X scales by 7/4 and Y by 15/8: 114 × 15/8 = 213.75 rounds to 214, and 19 × 15/8 = 35.625
    // rounds to 36.
    EXPECT_EQ(du.ToPixels(QRect(7, 114, 232, 19)), QRect(12, 214, 406, 36));
    EXPECT_EQ(du.X(1), 2);  // 1.75
    EXPECT_EQ(du.Y(1), 2);  // 1.875
    EXPECT_EQ(du.X(2), 4);  // 3.5 rounds away from zero
    EXPECT_EQ(du.Y(0), 0);
}

TEST(DialogUnitsTest, AverageCharacterWidthIsTakenOverTheLetters) {
    const QFont font = DialogFont();
    const QFontMetrics metrics(font);
    const DialogUnits du = DialogUnits::ForFont(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounding the average to a whole pixel may be off by up to half a pixel per letter, so 52
    // letters allow up to 26 pixels of difference.
    EXPECT_LE(std::abs(du.AverageCharWidth() * 52 - letters), 26);
    EXPECT_EQ(du.CharHeight(), metrics.height());
}

TEST(DialogFontTest, NinePointsWithChineseGlyphs) {
    const QFont font = DialogFont();
    EXPECT_EQ(font.pointSize(), 9);
    bool chinese = false;
    for (const QString& family : font.families()) {
        // Any one family of the font's fallback list that covers Simplified Chinese is enough.
        chinese = chinese || QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
    }
    ASSERT_TRUE(chinese) << font.families().join(", ").toStdString();
    // Every character of the Chinese texts has a glyph.
    const QFontMetrics metrics(font);
    // Each of these characters fits in a single UTF-16 unit, so `c.unicode()` is the full code
    // point.
    for (QChar c : QString::fromUtf8("升级成功。插入接收器点击按钮选择固件文件当前版本为确定取消")) {
        EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << QString(c).toStdString();
    }
}

TEST(DialogLayoutTest, ControlsStandAtTheirTemplatePlacesInTabOrder) {
    sim::SimBus bus(SystemClock());
    CUpdateDlg dialog(bus);
    const DialogUnits du = DialogUnits::ForFont(dialog.font());
    EXPECT_EQ(dialog.size(), du.ToPixels(dialog_template::kSize));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // not resizable

    const QList<QWidget*> order = {dialog.Progress(), dialog.UpdateButton(), dialog.UpgradedLabel(),
                                   dialog.Info(), dialog.ProductNote()};
    const QRect places[] = {dialog_template::kProgress, dialog_template::kUpdateButton,
                            dialog_template::kUpgradedLabel, dialog_template::kInfo,
                            dialog_template::kProductNote};
    // Besides them only the lines that speak to a screen reader, which draw nothing and take no focus.
    QList<QWidget*> children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // `removeIf` returns how many invisible, unfocusable spoken lines it dropped; at least one is
    // expected.
    const qsizetype spoken = children.removeIf([](QWidget* w) {
        return qobject_cast<SpokenLine*>(w) && w->focusPolicy() == Qt::NoFocus && !w->isVisible();
    });
    EXPECT_GE(spoken, 1);
    // The remaining direct children must match the list exactly and in this order, so an extra
    // widget or a different order fails.
    EXPECT_EQ(children, order);
    for (int i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i]->geometry(), du.ToPixels(places[i])) << order[i]->objectName().toStdString();
    }
    EXPECT_EQ(dialog.Progress()->minimum(), 0);
    EXPECT_EQ(dialog.Progress()->maximum(), 100);
    EXPECT_FALSE(dialog.UpdateButton()->isEnabled());  // until a receiver is identified
    // Only the tab bit is tested, because the policy may also include click focus.
    EXPECT_EQ(dialog.UpdateButton()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(dialog.Info()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.windowIcon().availableSizes(), (QList<QSize>{QSize(32, 32), QSize(64, 64)}));
}

// Each filter is a list of label|pattern pairs ended by "||". A label without parentheses gets its
// patterns appended in parentheses, semicolons become spaces, and pairs are joined by ";;". An
// empty label yields the bare pattern, and a label with no pattern yields nothing.
TEST(FileFilterTest, PairsBecomeQtNameFilters) {
    struct Case {
        const char* filter;
        const char* expected;
    } cases[] = {
        {"File type(*.dat)|*.dat||", "File type(*.dat)"},
        {"文件类型中显示的内容(*.dat)|*.dat||", "文件类型中显示的内容(*.dat)"},
        {"(*.dat)|*.dat||", "(*.dat)"},  // a missing label text
        {"Firmware|*.dat||", "Firmware (*.dat)"},
        {"Images|*.png;*.jpg|All files|*.*||", "Images (*.png *.jpg);;All files (*.*)"},
        {"|*.dat||", "*.dat"},
        {"", ""},
        {"Only a label||", ""},
    };
    for (const auto& c : cases) {
        // The expected strings hold UTF-8 bytes, so they are decoded before comparing with the
        // `QString`.
        EXPECT_EQ(QtNameFilters(c.filter), QString::fromUtf8(c.expected)) << c.filter;
    }
}

}  // namespace
}  // namespace vorlix
