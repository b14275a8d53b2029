/*
 * Checks a loaded image against a caller's list of rules, one at a time in that order, and returns
 * the first broken rule with a message naming the offending values. Each rule reads only the
 * header and the recorded file size.
 */
#include "firmware/image_rules.h"

#include "firmware/version_text.h"

namespace vorlix {

namespace {

// The reason the image breaks `rule`, or nothing when it keeps it.
std::optional<std::string> Broken(const FirmwareImage& image, uint32_t expectedType, ImageRule rule) {
    const FIRMWARE_HEADER& h = image.header;
    // A case returns only when its rule is broken; a kept rule breaks out of the switch to
    // nullopt.
    switch (rule) {
        case ImageRule::WholeHeader:
            if (image.fileSize < FIRMWARE_HEADER_SIZE) {
                return "the file is " + std::to_string(image.fileSize) +
                       " bytes, shorter than its 28-byte header";
            }
            break;
        case ImageRule::ExpectedType:
            if (h.type != expectedType) {
                return "the firmware type is " + Hex(h.type, 8) + ", expected " + Hex(expectedType, 4);
            }
            break;
        case ImageRule::BodyNotEmpty:
            if (h.bodyLength == 0) {
                return std::string("the body length is 0");
            }
            break;
        case ImageRule::BodyWithinBound:
            if (h.bodyLength > MAX_BODY_LENGTH) {
                return "the body length " + std::to_string(h.bodyLength) + " is over the " +
                       std::to_string(MAX_BODY_LENGTH) + " bytes any firmware for this receiver can have";
            }
            break;
        case ImageRule::BodyInsideFile:
            // Widened to 64 bits so that 28 plus a body length near 2^32 cannot wrap: a body of
            // 100 in a 120-byte file gives 128 > 120, a break.
            if (uint64_t{FIRMWARE_HEADER_SIZE} + h.bodyLength > image.fileSize) {
                return "the body (" + std::to_string(h.bodyLength) +
                       " bytes) runs past the end of the file (" + std::to_string(image.fileSize) + " bytes)";
            }
            break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageRejection> JudgeFirmwareImage(const FirmwareImage& image, uint32_t expectedType,
                                                 std::span<const ImageRule> rules) {
    // Stops at the first break, so under ACCEPTED_IMAGE_RULES a 10-byte file reports WholeHeader
    // even when its type is wrong too.
    for (const ImageRule rule : rules) {
        if (auto reason = Broken(image, expectedType, rule)) {
            return ImageRejection{rule, std::move(*reason)};
        }
    }
    return std::nullopt;
}

}  // namespace vorlix
