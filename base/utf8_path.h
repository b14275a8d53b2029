#pragma once

#include <filesystem>
#include <string>

namespace vorlix {

// Paths are UTF-8 throughout the program. Read as UTF-8 here, they reach the file on Windows too, where a
// narrow path would go through the ANSI code page and miss any name outside it.
inline std::filesystem::path PathFromUtf8(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace vorlix
