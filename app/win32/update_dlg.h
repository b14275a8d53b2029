#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/dialog_bridge.h"
#include "app/update_controller.h"
#include "device/hid_bus.h"
#include "firmware/update_view.h"

struct IAccPropServices;

namespace vorlix {

// Where the dialog's log lines go besides the debugger output (nullptr: nowhere else).
using LogSink = std::function<void(const std::string& line)>;

// The main dialog, made from dialog resource 102. It owns the controller and is the UpdateView of the update
// thread: state changes from that thread are queued to the dialog's thread, and its questions (file dialog,
// confirmation, message) are shown there while the update thread waits for the answer. Called on the
// dialog's own thread, every view method acts at once.
class CUpdateDlg final : public UpdateView {
  public:
    explicit CUpdateDlg(HidBus& bus, HWND parent = nullptr, LogSink log = nullptr,
                        ControllerOptions options = {});
    ~CUpdateDlg() override;
    CUpdateDlg(const CUpdateDlg&) = delete;
    CUpdateDlg& operator=(const CUpdateDlg&) = delete;

    // Runs the dialog modally. Returns when it has closed; by then no update runs any more.
    INT_PTR DoModal();

    HWND Window() const { return m_hWnd; }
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
    void OnFailure(const StepFailure& failure) override;
    void OnRunEnded() override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The messages the dialog handles need only their WPARAM.
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    // Names, descriptions and the visible focus frame for screen readers and keyboard users, in the user's
    // language, where a control's own text does not give them.
    void SetUpAccessibility();
    void ClearAccessibility();
    // Tells a screen reader that a line the user must hear has changed.
    static void Announce(HWND line);
    void CentreOnScreen();
    void OnPaint();
    void OnDestroy();
    // IDOK and IDCANCEL (Enter, Escape, the close box): the dialog ends unless an update runs.
    void OnCloseRequest(int result);
    // Whether the dialog may close now. During a run it asks; if the user agrees the run is asked to stop and
    // the dialog closes when it has ended.
    bool MayCloseNow();
    void Log(const std::string& line);
    void ShowBox(const std::string& text, const std::string& caption, UINT style);

    // The bridge's wake-up, on the dialog's thread.
    void RunQueued();

    HWND m_parent = nullptr;
    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;
    HWND m_button = nullptr;
    HWND m_progress = nullptr;
    HWND m_upgraded = nullptr;
    HWND m_info = nullptr;
    // The annotations of the controls (null where the system offers none); COM is initialised for them.
    IAccPropServices* m_accProps = nullptr;
    bool m_comInitialised = false;
    DWORD m_threadId = 0;
    LogSink m_log;

    std::unique_ptr<CUpdateController> m_controller;
    // Where the update thread's work is posted: the window while it exists, read from that thread.
    std::atomic<HWND> m_postTarget{nullptr};
    DialogBridge m_bridge;
};

}  // namespace vorlix
