#include "sim/sample_firmware.h"

#include "firmware/firmware_header.h"

namespace vorlix::sim {

namespace {

void PutLe(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace

std::vector<uint8_t> SampleFirmwareImage(uint16_t version, uint32_t bodyLength) {
    std::vector<uint8_t> bytes(FIRMWARE_HEADER_SIZE + static_cast<size_t>(bodyLength), 0);
    PutLe(bytes, 0, version, 2);
    PutLe(bytes, 8, bodyLength, 4);
    PutLe(bytes, 12, 0x600A, 4);
    for (uint32_t i = 0; i < bodyLength; ++i) {
        bytes[FIRMWARE_HEADER_SIZE + i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    }
    return bytes;
}

}  // namespace vorlix::sim
