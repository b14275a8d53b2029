#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/dialog/dialog_bridge.h"
#include "app/dialog/update_controller.h"
#include "app/dialog/update_view.h"
#include "device/hid_bus.h"

namespace vorlix {

// The controls of the main dialog as a toolkit draws them. Every call comes on the dialog's thread and acts
// at once; the questions return when the user has answered.
class DialogWidgets {
  public:
    enum class Text { UpdateButton, UpgradedLabel, Info, ProductNote };
    enum class Box { Message, Failure };
    enum class Question {
        Confirm,  // OK/Cancel, OK the default: true unless Cancel
        Close,    // stop the run and close? Cancel the default: true for OK
    };
    enum class Level { Debug, Info, Warning };

    virtual ~DialogWidgets() = default;

    // A control's text while the dialog starts.
    virtual void SetText(Text control, const std::string& text) = 0;
    // The info line's new text while the dialog is up, for a screen reader to hear as well.
    virtual void ShowInfoLine(const std::string& text) = 0;
    virtual void EnableUpdateButton(bool enable) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetProgress(int position) = 0;  // 0 to 100
    virtual void ShowUpgradedLabel(bool show) = 0;
    // `filter` is in the "label(*.dat)|*.dat||" form; nullopt when the user cancelled.
    virtual std::optional<std::string> ChooseFile(const std::string& filter,
                                                  const std::string& initialFolder) = 0;
    virtual bool Ask(Question question, const std::string& text, const std::string& caption) = 0;
    // A message with an OK button; returns when the user has closed it.
    virtual void ShowBox(Box box, const std::string& text, const std::string& caption) = 0;

    // Names and descriptions for a screen reader, once the texts are set.
    virtual void SetUpAccessibility() = 0;
    // Hands the monitor's events to the controller from the dialog's loop.
    virtual void WatchDeviceEvents(const DeviceMonitor& monitor) = 0;
    // Calls the controller's OnTimer every `interval`.
    virtual void StartControllerTimer(std::chrono::milliseconds interval) = 0;
    // Ends the dialog: the run the user chose to close during has ended.
    virtual void CloseDialog() = 0;

    // A debugger-output line as the program wrote it, from any thread.
    virtual void DebugOutput(const std::string& line) = 0;
    // A line of the dialog's log, without a line break, from any thread.
    virtual void Log(Level level, const std::string& line) = 0;
    // The bytes acknowledged so far, as the update thread reports them; the bar follows through SetProgress.
    virtual void OnTransfer(uint32_t /*acknowledged*/, uint32_t /*total*/) {}
};

// The main dialog's view for the update thread, the same for every toolkit: it owns the controller, hands the
// update thread's changes and questions to the dialog's thread through a DialogBridge, and puts the dialog's
// texts, boxes, log lines and close question in terms of DialogWidgets. The widgets outlive it.
class BridgedView final : public UpdateView {
  public:
    BridgedView(DialogWidgets& widgets, DialogBridge::Toolkit toolkit, HidBus& bus,
                ControllerOptions options = {});
    // A question the update thread still waits for is not answered any more; then the run is stopped and its
    // thread joined while the widgets are still alive.
    ~BridgedView() override;
    BridgedView(const BridgedView&) = delete;
    BridgedView& operator=(const BridgedView&) = delete;

    // The dialog's start: its texts, the controller's search and identification, device events and the
    // controller's timer.
    void InitDialog();
    // The dialog's close request (the close box, Escape): whether it may close now. During a run it asks; if
    // the user agrees the run is asked to stop and the dialog closes when it has ended.
    bool MayCloseNow();
    // The toolkit's wake-up, on the dialog's thread.
    void RunQueued() { m_bridge.RunQueued(); }
    // The dialog's window is going away: nothing queued runs any more.
    void Abandon() { m_bridge.Abandon(); }
    bool ClosingAfterRun() const { return m_bridge.ClosingAfterRun(); }
    CUpdateController& Controller() { return *m_controller; }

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
    void OnTransfer(uint32_t acknowledged, uint32_t total) override;
    void OnFailure(const StepFailure& failure) override;
    void OnRunEnded() override;

  private:
    void ShowBox(DialogWidgets::Box box, const std::string& text, const std::string& caption);

    DialogWidgets& m_widgets;
    std::unique_ptr<CUpdateController> m_controller;
    DialogBridge m_bridge;
};

}  // namespace vorlix
