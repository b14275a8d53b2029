#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// The receiver's version record before any normal-mode query has answered.
inline constexpr uint32_t VERSION_UNSET = 0x5A5A5A5A;

// A version × 100 as the confirmation shows it: the value / 100 with two decimals, rounded as printf's
// "%.02f" rounds, and always with a decimal point whatever the C library's locale says.
std::string VersionNumber(uint32_t versionX100);

// "2.16", with " beta 3" when the beta number is not 0.
std::string FormatVersion(uint16_t versionX100, uint16_t beta);
// The same for a receiver's version record (low 16 bits version × 100, bits 16-30 beta).
std::string FormatVersionRecord(uint32_t record);

// A number in hexadecimal as messages show it, with at least `digits` digits: Hex(0x600A, 4) is "0x600A".
std::string Hex(uint32_t value, int digits);

}  // namespace vorlix
