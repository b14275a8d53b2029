#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vorlix {

// Time as the device link sees it. Hardware runs on the steady clock; the simulated receiver can run on a
// virtual clock so that time-outs in tests cost no wall time.
class Clock {
  public:
    using Duration = std::chrono::microseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    virtual void SleepFor(Duration d) = 0;
    // Waits, with `lock` held on entry and on return, until `t` or until `wakeup` is notified, whichever
    // comes first (a spurious wake-up may end it sooner: callers look again).
    virtual void WaitUntil(TimePoint t, std::unique_lock<std::mutex>& lock,
                           std::condition_variable& wakeup) = 0;
};

class SteadyClock final : public Clock {
  public:
    TimePoint Now() const override;
    void SleepFor(Duration d) override;
    void WaitUntil(TimePoint t, std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup) override;
};

// Advances only when somebody sleeps or waits on it, or a test moves it on. Thread-safe.
class VirtualClock final : public Clock {
  public:
    TimePoint Now() const override;
    void SleepFor(Duration d) override;
    // Nobody else moves this time on, so waiting would never end: the time moves on to `t` at once.
    void WaitUntil(TimePoint t, std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup) override;
    void AdvanceTo(TimePoint t);
    Duration Elapsed() const;

  private:
    mutable std::mutex m_mutex;
    TimePoint m_now{};
};

// The process-wide steady clock, for code that talks to hardware.
Clock& SystemClock();

}  // namespace vorlix
