#include "app/qt/modal_script.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>

namespace vorlix {

ModalScript::ModalScript(QObject* parent) : QObject(parent) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalScript::Poll);
}

ModalScript& ModalScript::Then(Step step) {
    m_steps.push_back(std::move(step));
    m_timer.start();
    return *this;
}

void ModalScript::Poll() {
    if (m_steps.empty()) {
        m_timer.stop();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        return;
    }
    // The step is taken off first: answering a window may run another event loop, in which this timer fires.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    if (step(modal)) {
        ++m_answered;
    } else {
        m_steps.push_front(std::move(step));
    }
}

bool AcceptFileDialog(QWidget* modal, const QString& path) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
        return false;
    }
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) {
        return false;
    }
    edit->setText(path);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, which checks the name typed
    return true;
}

QMessageBox* AsMessageBox(QWidget* modal) {
    return qobject_cast<QMessageBox*>(modal);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= timeout.count()) {
            return done();
        }
        // Handles events for a short while without spinning when none come.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace vorlix
