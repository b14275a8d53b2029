// Qt's own texts follow the dialog's language: the standard buttons and the file dialog in Chinese for a
// Chinese (PRC) user, from the catalogs the dialog's package depends on; English for everyone else.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTranslator>

#include "app/qt/update_app.h"
#include "text/texts.h"

namespace vorlix {
namespace {

// The Cancel button's text of a non-native file dialog, as the user would read it.
QString FileDialogCancel() {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto* box = dialog.findChild<QDialogButtonBox*>();
    if (box == nullptr || box->button(QDialogButtonBox::Cancel) == nullptr) {
        return {};
    }
    return box->button(QDialogButtonBox::Cancel)->text();
}

TEST(QtTranslations, ChineseForChineseEnglishOtherwise) {
    QTranslator translator;
    ASSERT_TRUE(LoadQtTranslations(translator, LANG_ZH_CN)) << "qt6-translations-l10n is not installed";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(FileDialogCancel(), QStringLiteral("取消"));

    for (const uint16_t other : {LANG_EN_US, LANG_ZH_TW}) {
        EXPECT_FALSE(LoadQtTranslations(translator, other));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        EXPECT_EQ(FileDialogCancel(), QStringLiteral("Cancel"));
    }
}

}  // namespace
}  // namespace vorlix
