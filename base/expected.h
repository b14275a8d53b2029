#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vorlix {

// A value or the reason there is none: a text, unless the reason is worth more to the caller.
template <class T, class E = std::string>
class Expected {
  public:
    Expected(T value) : m_value(std::move(value)) {}  // NOLINT: implicit on purpose
    static Expected Fail(E reason) {
        Expected e;
        e.m_error = std::move(reason);
        return e;
    }

    explicit operator bool() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    const E& error() const { return m_error; }

  private:
    Expected() = default;
    std::optional<T> m_value;
    E m_error{};
};

}  // namespace vorlix
