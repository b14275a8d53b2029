/*
 * Two clocks share one interface. SteadyClock reads, sleeps and waits on the steady clock.
 * VirtualClock keeps a mutex-guarded time point that moves forward only through SleepFor,
 * WaitUntil or AdvanceTo.
 */
#include "device/clock.h"

#include <thread>

namespace vorlix {

Clock::TimePoint SteadyClock::Now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void SteadyClock::SleepFor(Duration d) {
    if (d > Duration::zero()) {
        std::this_thread::sleep_for(d);
    }
}

void SteadyClock::WaitUntil(TimePoint t, std::unique_lock<std::mutex>& lock,
                            std::condition_variable& wakeup) {
    // The deadline becomes a remaining duration; one already past returns at once, with the lock
    // still held.
    const Duration left = t - Now();
    if (left > Duration::zero()) {
        wakeup.wait_for(lock, left);
    }
}

Clock::TimePoint VirtualClock::Now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void VirtualClock::SleepFor(Duration d) {
    std::lock_guard lock(m_mutex);
    if (d > Duration::zero()) {
        m_now += d;
    }
}

void VirtualClock::WaitUntil(TimePoint t, std::unique_lock<std::mutex>&, std::condition_variable&) {
    AdvanceTo(t);
}

void VirtualClock::AdvanceTo(TimePoint t) {
    std::lock_guard lock(m_mutex);
    // Time never goes back: an earlier `t` is ignored.
    if (t > m_now) {
        m_now = t;
    }
}

Clock::Duration VirtualClock::Elapsed() const {
    std::lock_guard lock(m_mutex);
    // m_now starts at the epoch, so this is the total time moved on.
    return m_now.time_since_epoch();
}

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace vorlix
