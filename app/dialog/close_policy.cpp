/*
 * Decides a close request against the running update: refused while any question is open,
 * otherwise asked once, with a yes during the run stopping it and closing when it ends.
 */
#include "app/dialog/close_policy.h"

namespace vorlix {

ClosePolicy::Decision ClosePolicy::OnCloseRequest(const std::function<bool()>& ask) {
    if (!m_run.IsRunning()) {
        return Decision::Close;
    }
    if (m_openQuestions > 0 || m_askingToClose || m_closeAfterRun) {
        return Decision::Refused;
    }
    // Set around ask so that a close request made from inside the question's modal loop is
    // refused.
    m_askingToClose = true;
    const bool stop = ask();
    m_askingToClose = false;
    if (!m_run.IsRunning()) {
        // The run ended while the question was open: the answer alone decides.
        return stop ? Decision::Close : Decision::Refused;
    }
    if (!stop) {
        return Decision::Refused;
    }
    m_closeAfterRun = true;
    m_run.RequestStop();
    return Decision::CloseWhenRunEnds;
}

bool ClosePolicy::OnRunEnded() {
    return m_closeAfterRun.exchange(false);
}

}  // namespace vorlix
