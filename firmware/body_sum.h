#pragma once

#include <cstdint>
#include <span>

namespace vorlix {

inline constexpr uint32_t VERIFY_REGION_SIZE = 4096;

// The sum of `count` little-endian u32 words, modulo 2^32.
uint32_t SumWords(const uint8_t* words, uint32_t count);

struct BODY_SUM {
    uint32_t sum = 0;
    uint32_t length = 0;  // bytes the sum was taken over; the last 1-3 bytes of an odd length are not summed
};

// The bytes an update sends and verifies, a view into the loaded image (AcceptedImage::Region) that is valid
// while the image lives, so that the word sum, the chunks and the verify CRC all come from the same bytes.
struct WriteRegion {
    uint64_t fileOffset = 0;   // 28 + start offset
    uint32_t writeLength = 0;  // body length - start offset
    // The write region followed by the file's bytes behind it, up to 4096 bytes in all; what lies past the
    // end of the file is zero.
    std::span<const uint8_t> bytes;

    std::span<const uint8_t> Image() const { return std::span(bytes).first(writeLength); }
    std::span<const uint8_t> VerifyRegion() const { return std::span(bytes).first(VERIFY_REGION_SIZE); }
};

BODY_SUM ComputeBodySum(const WriteRegion& region);

}  // namespace vorlix
