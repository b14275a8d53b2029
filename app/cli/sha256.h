#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/expected.h"

namespace vorlix::cli {

// The system's SHA-256: OpenSSL on Linux, CNG (BCrypt) on Windows.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the system offers no SHA-256; nothing else works then.
    bool Available() const;
    bool Update(std::span<const uint8_t> bytes);
    std::optional<std::array<uint8_t, 32>> Finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// SHA-256 of bytes held in memory, as lowercase hex.
Expected<std::string> Sha256Hex(std::span<const uint8_t> bytes);

// SHA-256 of the whole file as lowercase hex, read in blocks.
Expected<std::string> Sha256File(const std::string& path);

}  // namespace vorlix::cli
