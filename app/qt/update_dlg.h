#pragma once

#include <QDialog>
#include <QIcon>
#include <memory>

#include "app/dialog/bridged_view.h"
#include "app/dialog/update_controller.h"
#include "device/hid_bus.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace vorlix {

class SpokenLine;

// The main dialog: the widgets of a BridgedView, which owns the controller and carries the update thread's
// changes and questions over to this dialog's thread.
class CUpdateDlg : public QDialog, public DialogWidgets {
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
    SpokenLine* Spoken() const { return m_spoken; }
    CUpdateController& Controller() { return m_view->Controller(); }
    // Whether the dialog waits for a running update to end before it closes.
    bool ClosingAfterRun() const { return m_view && m_view->ClosingAfterRun(); }

    // DialogWidgets
    void SetText(Text control, const std::string& text) override;
    void ShowInfoLine(const std::string& text) override;
    void EnableUpdateButton(bool enable) override;
    void SetCaption(const std::string& caption) override;
    void SetProgress(int position) override;
    void ShowUpgradedLabel(bool show) override;
    std::optional<std::string> ChooseFile(const std::string& filter,
                                          const std::string& initialFolder) override;
    bool Ask(Question question, const std::string& text, const std::string& caption) override;
    void ShowBox(Box box, const std::string& text, const std::string& caption) override;
    void SetUpAccessibility() override;
    void WatchDeviceEvents(const DeviceMonitor& monitor) override;
    void StartControllerTimer(std::chrono::milliseconds interval) override;
    void CloseDialog() override;
    void DebugOutput(const std::string& line) override;
    void Log(Level level, const std::string& line) override;

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    // Tells a screen reader that a label the user must hear has appeared, and speaks `text`.
    void Announce(QLabel* line, const QString& text);
    uint16_t Language() { return Controller().Language(); }

    QProgressBar* m_progress = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_upgraded = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_productNote = nullptr;
    SpokenLine* m_spoken = nullptr;
    // The lines that speak, taken in turn: a screen reader reads a line's text when it gets round to its
    // showing, and a notice that gives way to the instructions at once would be heard as the instructions
    // twice if one line said both.
    QList<SpokenLine*> m_voices;
    qsizetype m_nextVoice = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_controllerTimer = nullptr;

    std::unique_ptr<BridgedView> m_view;
    bool m_initialised = false;
    // The bar has left 0 for this write and has not come back.
    bool m_writing = false;
};

}  // namespace vorlix
