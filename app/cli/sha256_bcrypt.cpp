#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "app/cli/sha256.h"

namespace vorlix::cli {

namespace {

// BCrypt reports NTSTATUS; anything negative is an error.
bool Ok(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;

    State() {
        ok = Ok(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
             Ok(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    }
    ~State() {
        if (hash) {
            BCryptDestroyHash(hash);
        }
        if (algorithm) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
        }
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

bool Sha256::Available() const {
    return m_state->ok;
}

bool Sha256::Update(std::span<const uint8_t> bytes) {
    // BCrypt takes the input as a non-const pointer but does not write to it.
    return m_state->ok && Ok(BCryptHashData(m_state->hash, const_cast<PUCHAR>(bytes.data()),
                                            static_cast<ULONG>(bytes.size()), 0));
}

std::optional<std::array<uint8_t, 32>> Sha256::Finish() {
    std::array<uint8_t, 32> digest;
    if (!m_state->ok ||
        !Ok(BCryptFinishHash(m_state->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace vorlix::cli
