/*
 * Computes CRC-16 one bit at a time.
 */
#include "protocol/crc16.h"

namespace vorlix {

uint16_t Crc16(const uint8_t* bytes, int32_t length) {
    static constexpr uint16_t kTable[2] = {0x0000, 0xA001};
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The low bit of crc xor byte decides whether the shifted value is xored with 0xA001.
            crc = static_cast<uint16_t>((crc >> 1) ^ kTable[(crc ^ byte) & 1]);
            byte = static_cast<uint8_t>(byte >> 1);
        }
    }
    return crc;
}

}  // namespace vorlix
