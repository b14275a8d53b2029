#pragma once

#include <cstdint>
#include <string>

#include "protocol/version_record.h"

namespace vorlix {

// A number in hexadecimal as messages show it, with at least `digits` digits: Hex(0x600A, 4) is "0x600A".
std::string Hex(uint32_t value, int digits);

}  // namespace vorlix
