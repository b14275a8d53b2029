#include "app/cli/sha256.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device/win32/utf16.h"

namespace vorlix::cli {

namespace {

// BCrypt reports NTSTATUS; anything negative is an error.
bool Ok(NTSTATUS status) {
    return status >= 0;
}

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Algorithm() {
        if (handle) {
            BCryptCloseAlgorithmProvider(handle, 0);
        }
    }
};

struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash() {
        if (handle) {
            BCryptDestroyHash(handle);
        }
    }
};

}  // namespace

Expected<std::string> Sha256File(const std::string& path) {
    // The path is UTF-8; the wide open is the one that reaches every file name.
    const std::u16string wide = Utf16FromUtf8(path);
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"rb"),
                                               &std::fclose);
    if (!file) {
        return Expected<std::string>::Fail(std::strerror(errno));
    }
    Algorithm algorithm;
    Hash hash;
    if (!Ok(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !Ok(BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) {
        return Expected<std::string>::Fail("SHA-256 is not available");
    }
    std::array<unsigned char, 64 * 1024> block;
    for (;;) {
        const size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n > 0 && !Ok(BCryptHashData(hash.handle, block.data(), static_cast<ULONG>(n), 0))) {
            return Expected<std::string>::Fail("SHA-256 failed");
        }
        if (n < block.size()) {
            if (std::ferror(file.get())) {
                return Expected<std::string>::Fail(std::strerror(errno));
            }
            break;
        }
    }
    std::array<unsigned char, 32> digest;
    if (!Ok(BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        return Expected<std::string>::Fail("SHA-256 failed");
    }
    std::string hex;
    for (unsigned char byte : digest) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", byte);
        hex += b;
    }
    return hex;
}

}  // namespace vorlix::cli
