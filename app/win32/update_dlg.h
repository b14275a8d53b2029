#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/dialog/bridged_view.h"
#include "app/dialog/update_controller.h"
#include "device/hid_bus.h"

struct IAccPropServices;

namespace vorlix {

// Where the dialog's log lines go besides the debugger output (nullptr: nowhere else).
using LogSink = std::function<void(const std::string& line)>;

// The main dialog, made from dialog resource 102: the widgets of a BridgedView, which owns the controller and
// carries the update thread's changes and questions over to this dialog's thread.
class CUpdateDlg final : public DialogWidgets {
  public:
    explicit CUpdateDlg(HidBus& bus, HWND parent = nullptr, LogSink log = nullptr,
                        ControllerOptions options = {});
    ~CUpdateDlg() override;
    CUpdateDlg(const CUpdateDlg&) = delete;
    CUpdateDlg& operator=(const CUpdateDlg&) = delete;

    // Runs the dialog modally. Returns when it has closed; by then no update runs any more.
    INT_PTR DoModal();

    HWND Window() const { return m_hWnd; }
    CUpdateController& Controller() { return m_view.Controller(); }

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

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The messages the dialog handles need only their WPARAM.
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    // The failure box as a task dialog: the cause and the action, the support log's line folded away behind
    // a control of its own. False when the system has no task dialog or the text names no support log.
    bool ShowFailureBox(const std::string& text, const std::string& caption);
    void ClearAccessibility();
    // Tells a screen reader that a line the user must hear has changed.
    static void Announce(HWND line);
    void CentreOnScreen();
    void OnPaint();
    void OnDestroy();
    // IDOK and IDCANCEL (Enter, Escape, the close box): the dialog ends unless an update runs.
    void OnCloseRequest(int result);
    uint16_t Language() { return Controller().Language(); }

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

    // Where the update thread's work is posted: the window while it exists, read from that thread.
    std::atomic<HWND> m_postTarget{nullptr};
    // Last: it stops and joins a running update while every other member is still alive.
    BridgedView m_view;
};

}  // namespace vorlix
