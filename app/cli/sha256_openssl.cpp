/*
 * Backs Sha256 with OpenSSL's EVP digest: State makes the context and initialises it for SHA-256
 * once, and `ok` records whether both worked, so Update and Finish fail at once when they did not.
 */
#include <openssl/evp.h>

#include <algorithm>

#include "app/cli/sha256.h"

namespace vorlix::cli {

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    // Relies on ctx being declared, and so initialised, before ok.
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

bool Sha256::Available() const {
    return m_state->ok;
}

bool Sha256::Update(std::span<const uint8_t> bytes) {
    return m_state->ok && EVP_DigestUpdate(m_state->ctx.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::array<uint8_t, 32>> Sha256::Finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    // EVP writes up to EVP_MAX_MD_SIZE bytes; any length other than 32 counts as failure before
    // the 32 are copied out.
    if (!m_state->ok || EVP_DigestFinal_ex(m_state->ctx.get(), digest.data(), &length) != 1 || length != 32) {
        return std::nullopt;
    }
    std::array<uint8_t, 32> out;
    std::copy_n(digest.begin(), out.size(), out.begin());
    return out;
}

}  // namespace vorlix::cli
