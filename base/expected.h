#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vorlix {

// A value or the reason there is none.
template <class T>
class Expected {
  public:
    Expected(T value) : m_value(std::move(value)) {}  // NOLINT: implicit on purpose
    static Expected Fail(std::string reason) {
        Expected e;
        e.m_error = std::move(reason);
        return e;
    }

    explicit operator bool() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    const std::string& error() const { return m_error; }

  private:
    Expected() = default;
    std::optional<T> m_value;
    std::string m_error;
};

}  // namespace vorlix
