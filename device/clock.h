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
};

class SteadyClock final : public Clock {
public:
    TimePoint Now() const override;
    void SleepFor(Duration d) override;
};

// Advances only when somebody sleeps on it or a simulated read waits out its time-out. Thread-safe: waiters in
// WaitUntil wake whenever another thread moves the time on.
class VirtualClock final : public Clock {
public:
    TimePoint Now() const override;
    void SleepFor(Duration d) override;
    void AdvanceTo(TimePoint t);
    Duration Elapsed() const;

private:
    mutable std::mutex m_mutex;
    TimePoint m_now{};
};

// The process-wide steady clock, for code that talks to hardware.
Clock& SystemClock();

}  // namespace vorlix
