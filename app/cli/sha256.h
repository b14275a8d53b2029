#pragma once

#include <string>

#include "firmware/expected.h"

namespace vorlix::cli {

// SHA-256 of the whole file as lowercase hex, read in blocks.
Expected<std::string> Sha256File(const std::string& path);

}  // namespace vorlix::cli
