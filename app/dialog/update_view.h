#pragma once

#include <optional>
#include <string>

#include "update/update_report.h"

namespace vorlix {

// What the update asks of a dialog: its widgets, the file dialog and the message boxes, besides the report
// of the run. The update thread calls it; an implementation carries each call over to the dialog's own thread
// (and, for the questions, waits for the answer).
class UpdateView : public UpdateReport {
  public:
    virtual void EnableUpdateButton(bool enable) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetProgress(int position) = 0;  // 0 to 100
    virtual void ShowUpgradedLabel(bool show) = 0;
    // `filter` is in the "label(*.dat)|*.dat||" form; nullopt when the user cancelled.
    virtual std::optional<std::string> ChooseFirmwareFile(const std::string& filter,
                                                          const std::string& initialFolder) = 0;
    // OK/Cancel; true for OK.
    virtual bool AskConfirmation(const std::string& text, const std::string& caption) = 0;
    // A message with an OK button; returns when the user has closed it.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // The same for a failure, which a dialog may mark as a warning.
    virtual void ShowFailureMessage(const std::string& text, const std::string& caption) {
        ShowMessage(text, caption);
    }
    // The debugger-output lines.
    virtual void DebugOutput(const std::string& line) = 0;
    // A line in the window that stays while it applies (the receiver cannot be opened, and why); an empty
    // text takes it away.
    virtual void ShowNotice(const std::string& /*text*/) {}
    // The update thread has ended; the front end calls the controller's OnRunEnded on its own thread.
    virtual void OnRunEnded() {}
};

}  // namespace vorlix
