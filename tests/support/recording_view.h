#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog/update_view.h"

namespace vorlix::test {

// An UpdateView that answers the procedure's questions from a script and records everything it was told.
// Thread-safe: the update thread calls it while the test thread reads it.
class RecordingView final : public UpdateView {
  public:
    struct Message {
        std::string text;
        std::string caption;
    };

    // Script.
    std::optional<std::string> fileToChoose;  // nullopt: the file dialog is cancelled
    bool confirm = true;
    std::function<void(uint32_t acknowledged, uint32_t total)> onTransfer;  // runs on the update thread

    void EnableUpdateButton(bool enable) override;
    void SetCaption(const std::string& caption) override;
    void SetProgress(int position) override;
    void ShowUpgradedLabel(bool show) override;
    std::optional<std::string> ChooseFirmwareFile(const std::string& filter,
                                                  const std::string& folder) override;
    bool AskConfirmation(const std::string& text, const std::string& caption) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void DebugOutput(const std::string& line) override;
    void ShowNotice(const std::string& text) override;
    void OnNote(UpdateStep step, const std::string& what) override;
    void OnTransfer(uint32_t acknowledged, uint32_t total) override;
    void OnFailure(const StepFailure& failure) override;
    void OnRunEnded() override;

    // State as a dialog would show it.
    bool buttonEnabled() const;
    bool labelShown() const;
    int progress() const;
    std::string caption() const;
    std::vector<int> progressHistory() const;
    std::vector<Message> messages() const;
    std::vector<Message> confirmations() const;
    std::vector<std::string> debugLines() const;
    std::vector<StepFailure> failures() const;
    std::string notice() const;                // the line in the window now
    std::vector<std::string> notices() const;  // every change of it
    std::vector<std::string> notes() const;
    std::string filterAsked() const;
    std::string folderAsked() const;
    int fileDialogs() const;
    // Whether the update button was enabled while each file dialog was open.
    std::vector<bool> buttonAtFileDialogs() const;
    bool runEnded() const;

  private:
    mutable std::mutex m_mutex;
    bool m_button = false;
    bool m_label = true;  // the template shows it until the dialog hides it
    int m_progress = 0;
    std::string m_caption;
    std::vector<int> m_progressHistory;
    std::vector<Message> m_messages;
    std::vector<Message> m_confirmations;
    std::vector<std::string> m_debug;
    std::vector<StepFailure> m_failures;
    std::string m_notice;
    std::vector<std::string> m_notices;
    std::vector<std::string> m_notes;
    std::string m_filter;
    std::string m_folder;
    int m_fileDialogs = 0;
    std::vector<bool> m_buttonAtFileDialogs;
    bool m_runEnded = false;
};

}  // namespace vorlix::test
