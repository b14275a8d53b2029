#pragma once

#include <atomic>
#include <memory>

namespace vorlix {

// A stop request from one thread to another, polled at the points where a run may end (a chunk boundary).
// The core's own, so that the same procedure builds where the standard library has no <stop_token>: a
// browser build runs it on the page's only thread, where nothing but a flag is needed.
class StopToken {
  public:
    // A token that is never stopped.
    StopToken() = default;
    bool StopRequested() const { return m_flag && m_flag->load(std::memory_order_acquire); }

  private:
    friend class StopSource;
    explicit StopToken(std::shared_ptr<const std::atomic<bool>> flag) : m_flag(std::move(flag)) {}
    std::shared_ptr<const std::atomic<bool>> m_flag;
};

// The requesting side. Copies share one request; a token outlives its source safely.
class StopSource {
  public:
    StopSource() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    void RequestStop() { m_flag->store(true, std::memory_order_release); }
    bool StopRequested() const { return m_flag->load(std::memory_order_acquire); }
    StopToken Token() const { return StopToken(m_flag); }

  private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

}  // namespace vorlix
