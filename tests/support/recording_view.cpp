/*
 * Implements the recording view. Each UpdateView call takes the one mutex and stores what it was
 * told: the latest value, plus a history for progress, notices, notes, messages and dialogs. Calls
 * that ask a question return the script's answer. The getters take the same mutex and return
 * copies, so the test thread can read while the update thread keeps calling. OnTransfer is the
 * only call that runs test code, and it runs it outside the lock.
 */
#include "tests/support/recording_view.h"

namespace vorlix::test {

void RecordingView::EnableUpdateButton(bool enable) {
    std::lock_guard lock(m_mutex);
    m_button = enable;
}

void RecordingView::SetCaption(const std::string& caption) {
    std::lock_guard lock(m_mutex);
    m_caption = caption;
}

void RecordingView::SetProgress(int position) {
    std::lock_guard lock(m_mutex);
    m_progress = position;
    // Every position is appended in call order, repeats included, so a test can check the whole
    // sequence and not just the final value.
    m_progressHistory.push_back(position);
}

void RecordingView::ShowUpgradedLabel(bool show) {
    std::lock_guard lock(m_mutex);
    m_label = show;
}

std::optional<std::string> RecordingView::ChooseFirmwareFile(const std::string& filter,
                                                             const std::string& folder) {
    std::lock_guard lock(m_mutex);
    ++m_fileDialogs;
    // Stores the button state as EnableUpdateButton last set it, one entry per file dialog in call
    // order.
    m_buttonAtFileDialogs.push_back(m_button);
    m_filter = filter;
    m_folder = folder;
    // Returns the script's answer as it stands when the dialog is asked; nullopt plays a cancelled
    // dialog.
    return fileToChoose;
}

bool RecordingView::AskConfirmation(const std::string& text, const std::string& caption) {
    std::lock_guard lock(m_mutex);
    m_confirmations.push_back({text, caption});
    // The text and caption are kept even when the scripted answer is no, so a test sees every
    // question that was asked.
    return confirm;
}

void RecordingView::ShowMessage(const std::string& text, const std::string& caption) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back({text, caption});
}

void RecordingView::DebugOutput(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_debug.push_back(line);
}

void RecordingView::ShowNotice(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_notice = text;
    // Keeps both the line now in the window and the full list of changes, so an empty notice
    // followed by a real one leaves two entries.
    m_notices.push_back(text);
}

void RecordingView::OnNote(UpdateStep, const std::string& what) {
    std::lock_guard lock(m_mutex);
    m_notes.push_back(what);
}

void RecordingView::OnTransfer(uint32_t acknowledged, uint32_t total) {
    // The hook is copied under the lock and called after the lock is released, so the hook may
    // call this view's getters, which take the same non-recursive mutex, without deadlocking.
    std::function<void(uint32_t, uint32_t)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = onTransfer;
    }
    if (hook) {
        hook(acknowledged, total);
    }
}

void RecordingView::OnFailure(const StepFailure& failure) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back(failure);
}

void RecordingView::OnRunEnded() {
    std::lock_guard lock(m_mutex);
    // Set once and never cleared, so it tells whether the run ended at any point.
    m_runEnded = true;
}

// Each generated getter locks the mutex and returns the member by value, so the copy is made while
// the lock is held.
#define VORLIX_GETTER(type, name, member) \
    type RecordingView::name() const {    \
        std::lock_guard lock(m_mutex);    \
        return member;                    \
    }
VORLIX_GETTER(bool, buttonEnabled, m_button)
VORLIX_GETTER(bool, labelShown, m_label)
VORLIX_GETTER(int, progress, m_progress)
VORLIX_GETTER(std::string, caption, m_caption)
VORLIX_GETTER(std::vector<int>, progressHistory, m_progressHistory)
VORLIX_GETTER(std::vector<RecordingView::Message>, messages, m_messages)
VORLIX_GETTER(std::vector<RecordingView::Message>, confirmations, m_confirmations)
VORLIX_GETTER(std::vector<std::string>, debugLines, m_debug)
VORLIX_GETTER(std::vector<StepFailure>, failures, m_failures)
VORLIX_GETTER(std::string, notice, m_notice)
VORLIX_GETTER(std::vector<std::string>, notices, m_notices)
VORLIX_GETTER(std::vector<std::string>, notes, m_notes)
VORLIX_GETTER(std::string, filterAsked, m_filter)
VORLIX_GETTER(std::string, folderAsked, m_folder)
VORLIX_GETTER(int, fileDialogs, m_fileDialogs)
VORLIX_GETTER(bool, runEnded, m_runEnded)
#undef VORLIX_GETTER

}  // namespace vorlix::test

namespace vorlix::test {
// Returns a copy under the lock, one entry per ChooseFirmwareFile call.
std::vector<bool> RecordingView::buttonAtFileDialogs() const {
    std::lock_guard lock(m_mutex);
    return m_buttonAtFileDialogs;
}
}  // namespace vorlix::test
