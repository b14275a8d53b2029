#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/expected.h"
#include "firmware/body_sum.h"
#include "firmware/firmware_header.h"
#include "firmware/firmware_image.h"
#include "firmware/image_rules.h"

namespace vorlix {

class AcceptedImage;

// Judges a loaded image by ACCEPTED_IMAGE_RULES, in their order: the accepted image, or the first rule it
// breaks.
[[nodiscard]] Expected<AcceptedImage, ImageRejection> AcceptImage(FirmwareImage image, uint32_t expectedType);

// A loaded image that keeps the rules an accepted image is held to (image_rules.h). Only AcceptImage makes
// one, so holding one proves the file was judged, and what writes it (UpdateProcedure::WriteFirmware) judges
// nothing of the file but the one rule left to it.
class AcceptedImage {
  public:
    const std::string& path() const { return m_image.path; }
    const FIRMWARE_HEADER& header() const { return m_image.header; }

    // The rule an accepted image is not held to (image_rules.h): why its body is refused when it is empty;
    // nullopt when it is not.
    std::optional<ImageRejection> EmptyBody() const;

    // The write region for the start offset the receiver named: 28 + start to 28 + body length, followed by
    // the verify tail. A view into the image, valid while it lives. Nothing in the file can make it fail; a
    // start offset past the body can, which is the receiver's fault.
    std::optional<WriteRegion> Region(uint32_t startOffset) const;

  private:
    friend Expected<AcceptedImage, ImageRejection> AcceptImage(FirmwareImage image, uint32_t expectedType);
    explicit AcceptedImage(FirmwareImage image) : m_image(std::move(image)) {}

    FirmwareImage m_image;
};

}  // namespace vorlix
