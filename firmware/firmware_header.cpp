/*
 * Converts between the 28-byte little-endian firmware header and its decoded fields.
 */
#include "firmware/firmware_header.h"

#include <algorithm>
#include <cstring>

#include "protocol/le.h"

namespace vorlix {

FIRMWARE_HEADER ParseHeader(std::span<const uint8_t> bytes) {
    FIRMWARE_HEADER h;
    if (!bytes.empty()) {
        // A short input leaves the rest of raw zero, so an empty span parses as zero fields.
        std::memcpy(h.raw.data(), bytes.data(), std::min<size_t>(bytes.size(), FIRMWARE_HEADER_SIZE));
    }
    h.version = GetLe16(&h.raw[0]);
    h.beta = GetLe16(&h.raw[2]);
    h.bodyLength = GetLe32(&h.raw[8]);
    h.type = GetLe32(&h.raw[12]);
    return h;
}

std::array<uint8_t, FIRMWARE_HEADER_SIZE> SerializeHeader(const FIRMWARE_HEADER& header) {
    // Zero-initialised so that bytes 4-7 and 16-27 come out zero.
    std::array<uint8_t, FIRMWARE_HEADER_SIZE> bytes{};
    PutLe16(&bytes[0], header.version);
    PutLe16(&bytes[2], header.beta);
    PutLe32(&bytes[8], header.bodyLength);
    PutLe32(&bytes[12], header.type);
    return bytes;
}

}  // namespace vorlix
