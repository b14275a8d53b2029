#include "firmware/version_text.h"

#include <charconv>
#include <cstdio>

namespace vorlix {

std::string VersionNumber(uint32_t versionX100) {
    // to_chars is exact and ignores the locale; "%.02f" is exact too, so both give the same digits.
    char s[32];
    const auto r = std::to_chars(s, s + sizeof s, versionX100 / 100.0, std::chars_format::fixed, 2);
    return std::string(s, r.ptr);
}

std::string FormatVersion(uint16_t versionX100, uint16_t beta) {
    char s[48];
    std::snprintf(s, sizeof s, "%u.%02u", versionX100 / 100u, versionX100 % 100u);
    std::string v = s;
    if (beta != 0) {
        v += " beta " + std::to_string(beta);
    }
    return v;
}

std::string FormatVersionRecord(uint32_t record) {
    return FormatVersion(static_cast<uint16_t>(record & 0xFFFF),
                         static_cast<uint16_t>((record >> 16) & 0x7FFF));
}

std::string Hex(uint32_t value, int digits) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%0*X", digits, value);
    return s;
}

}  // namespace vorlix
