#include "protocol/version_record.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace vorlix {

std::string VersionNumber(uint32_t versionX100) {
    // to_chars is exact and ignores the locale; "%.02f" is exact too, so both give the same digits.
    char s[32];
    const auto r = std::to_chars(s, s + sizeof s, versionX100 / 100.0, std::chars_format::fixed, 2);
    return std::string(s, r.ptr);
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
