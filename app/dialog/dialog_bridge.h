#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/dialog/close_policy.h"

namespace vorlix {

// What both dialogs do alike between the update thread and their own thread, free of any toolkit: work handed
// to the dialog's thread in order, questions asked there while the update thread waits for the answer, the
// closing rules of ClosePolicy around them, and the way the dialog goes away. A toolkit supplies only how to
// tell its own thread and how to wake it.
class DialogBridge {
  public:
    struct Toolkit {
        // Whether the caller runs on the dialog's thread.
        std::function<bool()> onDialogThread;
        // Has the dialog's thread call RunQueued soon; false when it cannot (no window yet, or none any
        // more). Called with the bridge's lock held: it must not call back into the bridge.
        std::function<bool()> wake;
    };

    DialogBridge(Toolkit toolkit, RunControl& run) : m_toolkit(std::move(toolkit)), m_policy(run) {}

    // Runs `change` on the dialog's thread: at once when called there, queued otherwise. Once the dialog is
    // going away nothing more is queued. False when `change` was dropped so.
    bool Run(std::function<void()> change);
    // Moves the progress bar through `show` on the dialog's thread. A position that is already the latest is
    // dropped, and a move still waiting last in the queue takes a higher position instead of queueing
    // another: a write reports every chunk, and one wake-up and one repaint each would crowd the dialog's
    // thread (input waits behind posted work) and slow the write. The order of other work is kept.
    bool SetProgress(int position, std::function<void(int)> show);
    // The dialog's thread, woken: runs what was queued, in order, one at a time. A queued question opens a
    // modal loop, in which later work runs.
    void RunQueued();

    // Asks the update thread's question on the dialog's thread and waits for the answer, which takes as long
    // as the user likes. Gives `cancelled` without asking while the user is closing the dialog (unless
    // `evenWhenClosing`: a message that tells what became of the receiver), and when the dialog goes away
    // before the question was answered. A question that comes while the close question is open waits for
    // its answer: cancelled when the user closes, shown when they stay.
    template <class T>
    T Ask(std::function<T()> ask, T cancelled, bool evenWhenClosing = false);

    // The dialog's close request: with no run it closes; during a run `ask` puts the stop-and-close question,
    // and if the user agrees the run is asked to stop (`log` says so) and the dialog closes when it has
    // ended.
    bool MayCloseNow(const std::function<bool()>& ask, const std::function<void(const std::string&)>& log);
    // The update thread's end of a run: on the dialog's thread the controller's part (`runEnded`), then
    // `close` when the user asked to close meanwhile.
    void OnRunEnded(std::function<void()> runEnded, std::function<void()> close);
    bool ClosingAfterRun() const { return m_policy.ClosingAfterRun(); }

    // The dialog is going away: nothing queued runs any more, and waiting questions get their `cancelled`.
    void Abandon();

  private:
    Toolkit m_toolkit;
    ClosePolicy m_policy;
    std::mutex m_mutex;
    // A change, or (with `show`) a move of the progress bar to `position`; `question` marks a change that
    // asks the user something.
    struct Queued {
        std::function<void()> change;
        std::function<void(int)> show;
        int position = 0;
        bool question = false;
    };
    bool QueueLocked(Queued entry);

    std::deque<Queued> m_queued;
    std::deque<Queued> m_heldBack;  // questions that came while the close question was open
    int m_progress = -1;            // the latest position asked for; none yet
    std::condition_variable m_answered;
    bool m_abandoned = false;
};

template <class T>
T DialogBridge::Ask(std::function<T()> ask, T cancelled, bool evenWhenClosing) {
    auto guarded = [this, ask = std::move(ask), cancelled, evenWhenClosing]() -> T {
        if (!evenWhenClosing && m_policy.ClosingAfterRun()) {
            return cancelled;  // the user is closing the dialog
        }
        ClosePolicy::OpenQuestion open(m_policy);
        return ask();
    };
    if (m_toolkit.onDialogThread()) {
        return guarded();
    }
    auto answer = std::make_shared<std::optional<T>>();
    auto change = [this, answer, guarded = std::move(guarded)] {
        T value = guarded();
        {
            std::lock_guard lock(m_mutex);
            *answer = std::move(value);
        }
        m_answered.notify_all();
    };
    bool queued;
    {
        std::lock_guard lock(m_mutex);
        queued = QueueLocked({.change = std::move(change), .question = true});
    }
    if (!queued) {
        return cancelled;
    }
    std::unique_lock lock(m_mutex);
    m_answered.wait(lock, [&] { return answer->has_value() || m_abandoned; });
    return answer->has_value() ? std::move(**answer) : cancelled;
}

}  // namespace vorlix
