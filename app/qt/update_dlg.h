#pragma once

#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <memory>

#include "app/dialog_bridge.h"
#include "app/update_controller.h"
#include "device/hid_bus.h"
#include "firmware/update_view.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace vorlix {

// The main dialog. It owns the controller and is the UpdateView of the update thread: state changes from that
// thread arrive here as queued calls, and its questions (file dialog, confirmation, message) are shown on
// this thread while the update thread waits for the answer. Called on its own thread, every view method acts
// at once.
class CUpdateDlg : public QDialog, public UpdateView {
    Q_OBJECT

  public:
    explicit CUpdateDlg(HidBus& bus, QWidget* parent = nullptr, ControllerOptions options = {});
    ~CUpdateDlg() override;

    // The dialog's start: texts, search and identification of the receiver, device events. Runs once, when
    // the dialog is first shown, unless it was called before.
    void InitDialog();

    // The controls, for tests and the screenshot tool.
    QPushButton* UpdateButton() const { return m_button; }
    QProgressBar* Progress() const { return m_progress; }
    QLabel* UpgradedLabel() const { return m_upgraded; }
    QLabel* Info() const { return m_info; }
    QLabel* ProductNote() const { return m_productNote; }
    CUpdateController& Controller() { return *m_controller; }
    // Whether the dialog waits for a running update to end before it closes.
    bool ClosingAfterRun() const { return m_bridge && m_bridge->ClosingAfterRun(); }

    // UpdateView
    void EnableUpdateButton(bool enable) override;
    void SetCaption(const std::string& caption) override;
    void SetProgress(int position) override;
    void ShowUpgradedLabel(bool show) override;
    std::optional<std::string> ChooseFirmwareFile(const std::string& filter,
                                                  const std::string& initialFolder) override;
    bool AskConfirmation(const std::string& text, const std::string& caption) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void ShowFailureMessage(const std::string& text, const std::string& caption) override;
    void DebugOutput(const std::string& line) override;
    void ShowNotice(const std::string& text) override;
    void OnStep(UpdateStep step, const std::string& what) override;
    void OnNote(UpdateStep step, const std::string& what) override;
    void OnFailure(const StepFailure& failure) override;
    void OnRunEnded() override;

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    // Names and descriptions for a screen reader, in the user's language, where a control's text does not
    // give them.
    void SetUpAccessibility();
    // Tells a screen reader that a line the user must hear has appeared.
    static void Announce(QWidget* line);
    void WatchDeviceEvents();
    void ShowBox(QMessageBox::Icon icon, const std::string& text, const std::string& caption);
    // Whether the dialog may close now. During a run it asks; if the user agrees the run is asked to stop and
    // the dialog closes when it has ended.
    bool MayCloseNow();

    QProgressBar* m_progress = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_upgraded = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_productNote = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_controllerTimer = nullptr;

    std::unique_ptr<CUpdateController> m_controller;
    std::unique_ptr<DialogBridge> m_bridge;
    bool m_initialised = false;
};

}  // namespace vorlix
