#include "firmware/version_text.h"

#include <cstdio>

namespace vorlix {

std::string VersionNumber(uint32_t versionX100) {
    // "%.02f" of versionX100 / 100.0 rounds the double nearest to a number with two decimals back to that
    // number (below 2^32 the double is far closer than 0.005), so the quotient and remainder are its digits,
    // with no floating point and no locale.
    char s[32];
    std::snprintf(s, sizeof s, "%u.%02u", versionX100 / 100u, versionX100 % 100u);
    return s;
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
