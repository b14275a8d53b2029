#include "app/dialog/dialog_bridge.h"

namespace vorlix {

bool DialogBridge::Run(std::function<void()> change) {
    if (m_toolkit.onDialogThread()) {
        change();
        return true;
    }
    std::lock_guard lock(m_mutex);
    return QueueLocked({.change = std::move(change)});
}

bool DialogBridge::SetProgress(int position, std::function<void(int)> show) {
    if (m_toolkit.onDialogThread()) {
        {
            std::lock_guard lock(m_mutex);
            m_progress = position;
        }
        show(position);
        return true;
    }
    std::lock_guard lock(m_mutex);
    if (m_abandoned) {
        return false;
    }
    if (position == m_progress) {
        return true;
    }
    m_progress = position;
    // A move forward replaces one still waiting; a move back (the reset after the last chunk) is queued
    // behind it, so the bar's highest point is shown before it is reset.
    if (!m_queued.empty() && m_queued.back().show && position > m_queued.back().position) {
        m_queued.back().position = position;  // its wake-up is on the way
        return true;
    }
    return QueueLocked({.show = std::move(show), .position = position});
}

bool DialogBridge::QueueLocked(Queued entry) {
    if (m_abandoned) {
        return false;
    }
    m_queued.push_back(std::move(entry));
    if (!m_toolkit.wake()) {
        m_queued.pop_back();
        return false;
    }
    return true;
}

void DialogBridge::RunQueued() {
    for (;;) {
        Queued next;
        {
            std::lock_guard lock(m_mutex);
            if (m_queued.empty()) {
                return;
            }
            next = std::move(m_queued.front());
            m_queued.pop_front();
            if (next.question && m_policy.AskingToClose()) {
                // Not on top of the close question: its answer decides whether this one is shown.
                m_heldBack.push_back(std::move(next));
                continue;
            }
        }
        if (next.show) {
            next.show(next.position);
        } else {
            next.change();
        }
    }
}

bool DialogBridge::MayCloseNow(const std::function<bool()>& ask,
                               const std::function<void(const std::string&)>& log) {
    const ClosePolicy::Decision decision = m_policy.OnCloseRequest(ask);
    {
        // The questions held back go first, in order: answered with cancel if the user is closing, shown if
        // not.
        std::lock_guard lock(m_mutex);
        if (!m_heldBack.empty() && !m_abandoned) {
            while (!m_heldBack.empty()) {
                m_queued.push_front(std::move(m_heldBack.back()));
                m_heldBack.pop_back();
            }
            if (!m_toolkit.wake()) {
                m_queued.clear();
                m_abandoned = true;  // no thread to run them: the waiting questions get their cancel
            }
        }
    }
    m_answered.notify_all();
    if (decision == ClosePolicy::Decision::CloseWhenRunEnds) {
        log("closing: the update is asked to stop at the next chunk");
    }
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
        m_heldBack.clear();
    }
    m_answered.notify_all();
}

}  // namespace vorlix
