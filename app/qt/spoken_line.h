#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace vorlix {

// A line a screen reader speaks the moment it appears, without the focus moving to it: it draws nothing and
// is a notification to the accessibility tree, which screen readers present when it shows. The dialog's own
// labels stay what they are for the eye; this says what changed.
class SpokenLine : public QWidget {
    Q_OBJECT

  public:
    explicit SpokenLine(QWidget* parent);

    // `label` stays a label for the eye and for review, but tells the accessibility tree that this line
    // speaks its changes: a screen reader then leaves it out when it reads the whole window again (on every
    // return from a box), and its unchanged text no longer delays what the user has to hear.
    void Speaks(QLabel* label);

    // A screen reader reads `bar`'s value when it gets round to it, often after the bar has moved on. While
    // `held` is set it reads that value instead of the one drawn (the 100 of a finished write, which the bar
    // has left by then); an empty `held` gives the drawn value back.
    static void Hold(QProgressBar* bar, std::optional<int> held);

    // For a widget that has just appeared. A screen reader keeps the states it first read of an object, and
    // Qt tells it only that an appearing widget is "showing", never that it is "visible": a widget first
    // read while hidden stays invisible to the reader's review of the window. The widget's accessible
    // object is made anew (the old one gone, a new one with a new path in its place), and the reader reads
    // the new one's states afresh. What the widget draws does not change.
    static void Renew(QWidget* widget);

    // Speaks `text` now: the line is hidden, takes the text and shows again, so that the same text twice is
    // heard twice.
    void Say(const QString& text);
    QString Text() const { return m_text; }

  private:
    QString m_text;
};

// A message box that the accessibility tree presents as a dialog. Qt presents every message box as an alert,
// which a screen reader announces as "alert" ("警告", a warning, in Chinese) even for a question or for
// success; a failure stays an alert.
class DialogBox : public QMessageBox {
    Q_OBJECT

  public:
    using QMessageBox::QMessageBox;
};

}  // namespace vorlix
