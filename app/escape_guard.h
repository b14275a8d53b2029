#pragma once

#include <exception>
#include <optional>
#include <string>

namespace vorlix {

// For the top of a thread, an event handler or main(): runs `body` and gives the description of an exception
// that escaped it, or nullopt when it returned. Nothing the program calls is meant to throw, but the standard
// library can (memory, threads), and an exception that leaves a thread or crosses a toolkit's event loop ends
// the process through std::terminate without a word.
template <class F>
[[nodiscard]] std::optional<std::string> CatchEscaping(F&& body) noexcept {
    try {
        body();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    } catch (...) {
        return std::string("unexpected exception of unknown type");
    }
}

}  // namespace vorlix
