#include "sim/sample_firmware.h"

#include <algorithm>

#include "firmware/firmware_header.h"

namespace vorlix::sim {

uint8_t SampleBodyByte(uint32_t seed, uint64_t i) {
    return static_cast<uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
}

std::vector<uint8_t> MakeSampleImage(const SampleImageSpec& spec) {
    const uint64_t body =
        spec.bodyBytesInFile >= 0 ? static_cast<uint64_t>(spec.bodyBytesInFile) : spec.bodyLength;
    // A size_t of 32 bits (wasm) holds every image made in memory; the 4 GiB ones are files grown sparse.
    std::vector<uint8_t> f(static_cast<size_t>(FIRMWARE_HEADER_SIZE + body), 0);
    const auto header = SerializeHeader(
        {.version = spec.version, .beta = spec.beta, .bodyLength = spec.bodyLength, .type = spec.type});
    std::copy(header.begin(), header.end(), f.begin());
    for (size_t i = 0; i < f.size() - FIRMWARE_HEADER_SIZE; ++i) {
        f[FIRMWARE_HEADER_SIZE + i] = SampleBodyByte(spec.seed, i);
    }
    return f;
}

}  // namespace vorlix::sim
