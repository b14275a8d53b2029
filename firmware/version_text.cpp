#include "firmware/version_text.h"

#include <cstdio>

namespace vorlix {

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

}  // namespace vorlix
