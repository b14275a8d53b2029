#include "protocol/version_record.h"

#include <cstdint>
#include <cstdio>
#include <utility>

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
    std::string v = VersionNumber(versionX100);
    if (beta != 0) {
        v += " beta " + std::to_string(beta);
    }
    return v;
}

int VersionRecord::Compare(uint16_t versionX100, uint16_t beta) const {
    auto key = [](uint32_t v, uint32_t b) { return std::pair{v, b == 0 ? UINT32_MAX : b}; };
    const auto device = key(VersionX100(), Beta());
    const auto file = key(versionX100, beta);
    return device < file ? -1 : device == file ? 0 : 1;
}

}  // namespace vorlix
