#include "protocol/crc16.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vorlix {
namespace {

// Reference values from an independent CRC-16/MODBUS calculator.
TEST(Crc16, KnownValues) {
    struct Case {
        std::string_view input;
        uint16_t crc;
    } cases[] = {
        {"abc", 0x5749},
        {"", 0xFFFF},
        {"123456789", 0x4B37},  // the catalogue check value of CRC-16/MODBUS
        {"\x01\x02", 0xE181},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            Crc16(reinterpret_cast<const uint8_t*>(c.input.data()), static_cast<int32_t>(c.input.size())),
            c.crc)
            << c.input;
    }
}

TEST(Crc16, NonPositiveLengthGivesInitialValue) {
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(Crc16(data, 0), 0xFFFF);
    EXPECT_EQ(Crc16(data, -5), 0xFFFF);
}

}  // namespace
}  // namespace vorlix
