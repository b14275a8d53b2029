/*
 * Computes SHA-256 as lowercase hex, of bytes in memory or of a whole file read in 64 KiB blocks
 * through Sha256, returning a reason instead whenever opening, reading or hashing fails.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/cli/sha256.h"
#include "base/utf8_path.h"
#include "device/trace_bus.h"

namespace vorlix::cli {

Expected<std::string> Sha256Hex(std::span<const uint8_t> bytes) {
    Sha256 sha;
    if (!sha.Available() || !sha.Update(bytes)) {
        return Expected<std::string>::Fail("SHA-256 is not available");
    }
    const auto digest = sha.Finish();
    if (!digest) {
        return Expected<std::string>::Fail("SHA-256 failed");
    }
    return ToHex(*digest);
}

Expected<std::string> Sha256File(const std::string& path) {
    // Cleared so the reason given is this open's own; "open failed" when nothing set errno.
    errno = 0;
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) {
        return Expected<std::string>::Fail(errno ? std::strerror(errno) : "open failed");
    }
    Sha256 sha;
    if (!sha.Available()) {
        return Expected<std::string>::Fail("SHA-256 is not available");
    }
    std::vector<uint8_t> block(64 * 1024);
    // The loop ends after a short read; the partial block of that pass is still hashed through
    // gcount, and an empty file hashes no bytes at all.
    while (file) {
        file.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const auto n = static_cast<size_t>(file.gcount());
        if (n > 0 && !sha.Update(std::span(block.data(), n))) {
            return Expected<std::string>::Fail("SHA-256 failed");
        }
    }
    // Only bad() is an error: the failbit set by the short last read is the normal end.
    if (file.bad()) {
        return Expected<std::string>::Fail(errno ? std::strerror(errno) : "read error");
    }
    const auto digest = sha.Finish();
    if (!digest) {
        return Expected<std::string>::Fail("SHA-256 failed");
    }
    return ToHex(*digest);
}

}  // namespace vorlix::cli
