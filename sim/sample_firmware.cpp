#include "sim/sample_firmware.h"

#include <algorithm>

#include "firmware/firmware_header.h"

namespace vorlix::sim {

std::vector<uint8_t> SampleFirmwareImage(uint16_t version, uint32_t bodyLength) {
    std::vector<uint8_t> bytes(FIRMWARE_HEADER_SIZE + static_cast<size_t>(bodyLength), 0);
    const auto header = SerializeHeader({.version = version, .bodyLength = bodyLength, .type = 0x600A});
    std::copy(header.begin(), header.end(), bytes.begin());
    for (uint32_t i = 0; i < bodyLength; ++i) {
        bytes[FIRMWARE_HEADER_SIZE + i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    }
    return bytes;
}

}  // namespace vorlix::sim
