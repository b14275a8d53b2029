#pragma once

#include <atomic>
#include <functional>

namespace vorlix {

// What a dialog needs to know of the update to decide about closing.
class RunControl {
  public:
    virtual ~RunControl() = default;
    virtual bool IsRunning() const = 0;
    // Asks a running update to stop at the next chunk boundary.
    virtual void RequestStop() = 0;
};

// When a dialog may close while an update runs, the same for every front end. With no run it closes at once.
// During a run it asks once; if the user agrees, the run is asked to stop and the dialog closes when the run
// has ended. While the update thread waits for one of its questions, or the close question is open, closing
// is refused without asking. Used on the dialog's thread, except ClosingAfterRun.
class ClosePolicy {
  public:
    enum class Decision {
        Close,             // close now
        Refused,           // stay open
        CloseWhenRunEnds,  // the run was asked to stop; close when it has ended
    };

    explicit ClosePolicy(RunControl& run) : m_run(run) {}

    // `ask` shows the stop-and-close question and returns true when the user agrees.
    Decision OnCloseRequest(const std::function<bool()>& ask);
    // The dialog's part when the run has ended: true when it is to close now.
    bool OnRunEnded();
    // Whether the user chose to close once the run has ended; the update thread's questions are then
    // answered with "cancel" without being shown.
    bool ClosingAfterRun() const { return m_closeAfterRun; }
    // Whether the stop-and-close question is open now (dialog thread only).
    bool AskingToClose() const { return m_askingToClose; }

    // Counts one of the update thread's questions as open for as long as it is shown.
    class OpenQuestion {
      public:
        explicit OpenQuestion(ClosePolicy& policy) : m_policy(policy) { ++m_policy.m_openQuestions; }
        ~OpenQuestion() { --m_policy.m_openQuestions; }
        OpenQuestion(const OpenQuestion&) = delete;
        OpenQuestion& operator=(const OpenQuestion&) = delete;

      private:
        ClosePolicy& m_policy;
    };

  private:
    RunControl& m_run;
    int m_openQuestions = 0;
    bool m_askingToClose = false;
    std::atomic<bool> m_closeAfterRun{false};
};

}  // namespace vorlix
