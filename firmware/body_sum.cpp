/*
 * Sums the little-endian 32-bit words of a write region, wrapping modulo 2^32.
 */
#include "firmware/body_sum.h"

#include "protocol/le.h"

namespace vorlix {

uint32_t SumWords(const uint8_t* words, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += GetLe32(words + size_t{i} * 4);
    }
    return sum;
}

BODY_SUM ComputeBodySum(const WriteRegion& region) {
    // A write length of 10 sums 2 words (bytes 0-7) and reports length 10.
    return {SumWords(region.bytes.data(), region.writeLength / 4), region.writeLength};
}

}  // namespace vorlix
