#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

class QWidget;

namespace vorlix {

// Answers the modal windows that an update opens (file dialog, message boxes), one step after another. Each
// step is offered the active modal window until it takes it; the steps run from a timer, so they also work
// inside the modal window's own event loop. Used by the GUI tests and the screenshot tool.
class ModalScript : public QObject {
  public:
    // Returns true when it answered the window, which ends the step.
    using Step = std::function<bool(QWidget* modal)>;

    explicit ModalScript(QObject* parent = nullptr);

    ModalScript& Then(Step step);
    bool Done() const { return m_steps.empty(); }
    size_t Answered() const { return m_answered; }

  private:
    void Poll();

    QTimer m_timer;
    std::deque<Step> m_steps;
    size_t m_answered = 0;
};

// Types `path` into Qt's own file dialog and accepts it; false when `modal` is no file dialog.
bool AcceptFileDialog(QWidget* modal, const QString& path);
// The message box `modal` is, or null.
QMessageBox* AsMessageBox(QWidget* modal);

// Processes events until `done` holds or `timeout` has passed; whether it holds.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace vorlix
