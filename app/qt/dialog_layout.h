#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QRect>
#include <QSize>

#include "res/dialog_template.h"

namespace vorlix {

// Converts dialog units into pixels for one font, the way a dialog template is laid out: a horizontal unit is
// a quarter of the average character width, a vertical unit an eighth of the character height.
class DialogUnits {
  public:
    DialogUnits(int averageCharWidth, int charHeight) : m_cx(averageCharWidth), m_cy(charHeight) {}
    // The average character width is taken over the 52 Latin letters, rounded to the nearest pixel.
    static DialogUnits ForFont(const QFont& font);

    int X(int units) const { return Scale(units, m_cx, 4); }
    int Y(int units) const { return Scale(units, m_cy, 8); }
    QRect ToPixels(const QRect& units) const;
    QSize ToPixels(const QSize& units) const { return {X(units.width()), Y(units.height())}; }

    int AverageCharWidth() const { return m_cx; }
    int CharHeight() const { return m_cy; }

  private:
    // units × base / divisor, rounded to the nearest integer (halves away from zero).
    static int Scale(int units, int base, int divisor);

    int m_cx;
    int m_cy;
};

// The dialog template: the client size and each control's rectangle, in dialog units, in tab order.
namespace dialog_template {
inline constexpr QSize kSize{DIALOG_WIDTH, DIALOG_HEIGHT};
inline constexpr QRect kProgress{DIALOG_RECT_PROGRESS};
inline constexpr QRect kUpdateButton{DIALOG_RECT_UPDATE_BUTTON};
inline constexpr QRect kUpgradedLabel{DIALOG_RECT_UPGRADED_LABEL};
inline constexpr QRect kInfo{DIALOG_RECT_INFO};
inline constexpr QRect kProductNote{DIALOG_RECT_PRODUCT_NOTE};
}  // namespace dialog_template

// The dialog's font: the system font at 9 points, followed by a family with Chinese glyphs when the system
// font has none, so that every text of both languages is drawn in full.
QFont DialogFont();

// The program's icon with its picture at 32 and 64 pixels, so that a screen at 150 % or 200 % draws it
// sharp.
QIcon DialogIcon();

}  // namespace vorlix
