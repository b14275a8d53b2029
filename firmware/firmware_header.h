#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vorlix {

inline constexpr uint32_t FIRMWARE_HEADER_SIZE = 28;  // the body starts at file offset 28

// The header at the start of a ".dat" file (little-endian):
//   0 version (u16, ×100) | 2 beta (u16) | 4 unused (4) | 8 body length (u32) | 12 type (u32) | 16 unused
//   (12)
struct FIRMWARE_HEADER {
    uint16_t version = 0;
    uint16_t beta = 0;
    uint32_t bodyLength = 0;
    uint32_t type = 0;
    std::array<uint8_t, FIRMWARE_HEADER_SIZE> raw{};

    bool operator==(const FIRMWARE_HEADER&) const = default;
};

// Parses a header from the first bytes of a file; missing bytes of a shorter file count as zero.
FIRMWARE_HEADER ParseHeader(std::span<const uint8_t> bytes);

// The 28 bytes of a header with these fields, its unused bytes zero (`raw` is not read): what ParseHeader
// reads back. For the tools and tests that write ".dat" files.
std::array<uint8_t, FIRMWARE_HEADER_SIZE> SerializeHeader(const FIRMWARE_HEADER& header);

}  // namespace vorlix
