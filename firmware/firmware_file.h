#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/expected.h"

namespace vorlix {

// The size of a regular file, or why it cannot be had.
Expected<uint64_t> FirmwareFileSize(const std::string& path);

// Reads up to `length` bytes from `offset`; fewer when the file ends first (no error). Never allocates more
// than the file holds there. Operating-system errors come back as a reason.
Expected<std::vector<uint8_t>> ReadFileRange(const std::string& path, uint64_t offset, uint64_t length);

}  // namespace vorlix
