/*
 * Turns the dialog template's units into pixels for one font, and builds the dialog's font and
 * icon. ForFont measures the font once; X, Y and ToPixels then scale each template value through
 * Scale.
 */
#include "app/qt/dialog_layout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace vorlix {

DialogUnits DialogUnits::ForFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int total = metrics.horizontalAdvance(letters);
    // This rounds total/52 to the nearest pixel: a total of 390 (7.5) gives (390+26)/52 = 8, and a
    // total of 389 gives 7.
    const int average = (total + 26) / 52;
    return DialogUnits(average, metrics.height());
}

QRect DialogUnits::ToPixels(const QRect& units) const {
    return {X(units.x()), Y(units.y()), X(units.width()), Y(units.height())};
}

int DialogUnits::Scale(int units, int base, int divisor) {
    // Widened to long long so that units times base cannot overflow int. With base 7 and divisor
    // 4, 2 units give (14+2)/4 = 4 and -2 units give (-14-2)/4 = -4.
    const long long product = static_cast<long long>(units) * base;
    const long long rounded =
        product >= 0 ? (product + divisor / 2) / divisor : (product - divisor / 2) / divisor;
    return static_cast<int>(rounded);
}

namespace {

bool HasChineseGlyphs(const QString& family) {
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
}

// A family with Simplified Chinese glyphs, preferring the one the setup script installs.
QString ChineseFamily() {
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString& preferred :
         {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")}) {
        if (families.contains(preferred)) {
            return preferred;
        }
    }
    // Empty when no installed family has Simplified Chinese glyphs; DialogFont then leaves the
    // font unchanged.
    return families.isEmpty() ? QString() : families.first();
}

}  // namespace

QFont DialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(9);
    // QFontInfo names the family actually matched, which can differ from the one requested.
    const QString system = QFontInfo(font).family();
    if (!HasChineseGlyphs(system)) {
        const QString chinese = ChineseFamily();
        if (!chinese.isEmpty()) {
            // The system family stays first; the Chinese family only supplies the glyphs it lacks.
            font.setFamilies({system, chinese});
        }
    }
    return font;
}

QIcon DialogIcon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/vorlix-update-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/vorlix-update-64.png"), QSize(64, 64));
    return icon;
}

}  // namespace vorlix
