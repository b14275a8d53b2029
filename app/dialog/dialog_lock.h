#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/receiver_lock.h"

namespace vorlix {

// The dialog's hold on the receiver it updates (device/receiver_lock.h): taken before the boot request, or
// before the write of a receiver found in boot mode, and dropped when the run has ended or the wait for boot
// mode was given up. Used on the UI thread alone, which takes and drops it.
class DialogLock {
  public:
    // No locks (nullptr): every receiver is ours.
    explicit DialogLock(std::shared_ptr<ReceiverLocks> locks) : m_locks(std::move(locks)) {}

    // Whether the receiver is ours now: held already, taken, or no lock can be made here (said once on
    // `debug`). False when another program has it; Notice then says so until the next Take or Forget.
    template <class Debug>
    bool Take(const std::string& port, const std::string& node, Debug&& debug) {
        if (m_lock || !m_locks) {
            return true;
        }
        const LockKey key{port, node};
        LockAttempt attempt = m_locks->TryLock(key);
        m_busy.reset();
        switch (attempt.end) {
            case LockAttempt::End::Held:
                m_lock = std::move(attempt.lock);
                return true;
            case LockAttempt::End::Busy:
                m_busy = attempt.holder;
                debug(BusyText(key, attempt.holder) + "\n");
                return false;
            case LockAttempt::End::NoPlace:
                if (!m_noPlaceTold) {
                    m_noPlaceTold = true;
                    debug("no lock can be made for the receiver (" + attempt.reason +
                          "); going on without one\n");
                }
                return true;
        }
        return true;
    }
    void Release() { m_lock.reset(); }
    // The receiver that was busy is gone: nothing to say of it any more.
    void Forget() { m_busy.reset(); }

    // The line in the window while the last Take found the receiver busy; empty otherwise.
    std::string Notice(uint16_t language) const;

  private:
    std::shared_ptr<ReceiverLocks> m_locks;
    std::unique_ptr<ReceiverLock> m_lock;
    std::optional<std::string> m_busy;  // who holds it ("" when unknown), while it is busy
    bool m_noPlaceTold = false;
};

}  // namespace vorlix
