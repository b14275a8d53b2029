#pragma once

#include <cstdint>
#include <span>

namespace vorlix {

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final xor. A length of 0 or less gives
// 0xFFFF.
uint16_t Crc16(const uint8_t* bytes, int32_t length);
inline uint16_t Crc16(std::span<const uint8_t> bytes) {
    return Crc16(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace vorlix
