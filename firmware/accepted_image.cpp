#include "firmware/accepted_image.h"

#include <algorithm>
#include <span>

namespace vorlix {

Expected<AcceptedImage, ImageRejection> AcceptImage(FirmwareImage image, uint32_t expectedType) {
    if (auto rejected = JudgeFirmwareImage(image, expectedType, ACCEPTED_IMAGE_RULES)) {
        return Expected<AcceptedImage, ImageRejection>::Fail(std::move(*rejected));
    }
    return AcceptedImage(std::move(image));
}

std::optional<ImageRejection> AcceptedImage::EmptyBody() const {
    constexpr ImageRule bodyRule[] = {ImageRule::BodyNotEmpty};
    return JudgeFirmwareImage(m_image, m_image.header.type, bodyRule);
}

std::optional<WriteRegion> AcceptedImage::Region(uint32_t startOffset) const {
    const uint32_t bodyLength = m_image.header.bodyLength;
    if (startOffset > bodyLength) {
        return std::nullopt;
    }
    // The body ends within the file and within the bound, so the loaded bytes hold the body and the verify
    // tail behind it.
    const uint32_t writeLength = bodyLength - startOffset;
    const size_t length = std::max<size_t>(writeLength, VERIFY_REGION_SIZE);
    return WriteRegion{uint64_t{FIRMWARE_HEADER_SIZE} + startOffset, writeLength,
                       std::span(m_image.body).subspan(startOffset, length)};
}

}  // namespace vorlix
