#include "firmware/version_text.h"

#include <cstdio>

namespace vorlix {

std::string Hex(uint32_t value, int digits) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%0*X", digits, value);
    return s;
}

}  // namespace vorlix
