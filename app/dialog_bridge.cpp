/*
 * Carries changes from other threads onto the dialog's thread and decides when a close request may
 * close the dialog. Off that thread, Run queues each change under m_mutex and wakes the toolkit,
 * and RunQueued drains the queue in order.
 */
#include "app/dialog_bridge.h"

namespace vorlix {

bool DialogBridge::Run(std::function<void()> change) {
    if (m_toolkit.onDialogThread()) {
        change();
        return true;
    }
    std::lock_guard lock(m_mutex);
    if (m_abandoned) {
        return false;
    }
    m_queued.push_back(std::move(change));
    // The lock is still held, so the change just pushed is the one removed; false means it will
    // never run.
    if (!m_toolkit.wake()) {
        m_queued.pop_back();
        return false;
    }
    return true;
}

void DialogBridge::RunQueued() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(m_mutex);
            if (m_queued.empty()) {
                return;
            }
            next = std::move(m_queued.front());
            m_queued.pop_front();
        }
        // This runs outside the lock so other threads can queue meanwhile; whatever they add runs
        // in this same loop.
        next();
    }
}

bool DialogBridge::MayCloseNow(const std::function<bool()>& ask,
                               const std::function<void(const std::string&)>& log) {
    const ClosePolicy::Decision decision = m_policy.OnCloseRequest(ask);
    if (decision == ClosePolicy::Decision::CloseWhenRunEnds) {
        log("closing: the update is asked to stop at the next chunk");
    }
    // CloseWhenRunEnds also gives false; the close then follows in OnRunEnded once the policy
    // agrees.
    return decision == ClosePolicy::Decision::Close;
}

void DialogBridge::OnRunEnded(std::function<void()> runEnded, std::function<void()> close) {
    (void)Run([this, runEnded = std::move(runEnded), close = std::move(close)] {
        runEnded();
        if (m_policy.OnRunEnded()) {
            close();
        }
    });
}

void DialogBridge::Abandon() {
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_queued.clear();
    }
    m_answered.notify_all();
}

}  // namespace vorlix
