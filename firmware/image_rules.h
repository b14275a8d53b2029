#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "firmware/firmware_image.h"

namespace vorlix {

// What a firmware file must be before anything of it is written. A file is judged where it is chosen: by the
// dialog's selection (app/dialog/selection.h) and by the command line's `check` and `flash`
// (app/cli/file_check.h). What they make of a file that keeps the rules is an AcceptedImage
// (firmware/accepted_image.h), the only thing an update writes.
//
// The one exception is the empty body. For a file whose body length is 0 the dialog's update sends BEGIN and
// ends right after it; what a receiver is sent stays exactly as it was, so that BEGIN stays too. An accepted
// image may therefore have an empty body, and the update refuses it right after BEGIN
// (AcceptedImage::EmptyBody). The command line, which sends nothing for a file it refuses, judges the empty
// body with the other rules.
enum class ImageRule {
    WholeHeader,      // the file holds its 28-byte header
    ExpectedType,     // the header names the receiver's firmware type
    BodyNotEmpty,     // the body length is not 0
    BodyInsideFile,   // the body ends within the file
    BodyWithinBound,  // the body length is at most MAX_BODY_LENGTH
};

inline constexpr std::array<ImageRule, 5> EVERY_IMAGE_RULE = {
    ImageRule::WholeHeader, ImageRule::ExpectedType, ImageRule::BodyNotEmpty, ImageRule::BodyInsideFile,
    ImageRule::BodyWithinBound};

// The rules an accepted image keeps: every rule but the exception above, in the same order.
inline constexpr std::array<ImageRule, 4> ACCEPTED_IMAGE_RULES = {
    ImageRule::WholeHeader, ImageRule::ExpectedType, ImageRule::BodyInsideFile, ImageRule::BodyWithinBound};

struct ImageRejection {
    ImageRule rule;
    std::string reason;  // "the body length is 0"
};

// Every rule is judged from the header and the file's size alone, so a file can be judged before its body is
// read (LoadFirmwareImage's judge).

// The first of `rules`, in their order, that the image breaks; nullopt when it keeps them all.
[[nodiscard]] std::optional<ImageRejection> JudgeFirmwareImage(
    const FirmwareImage& image, uint32_t expectedType, std::span<const ImageRule> rules = EVERY_IMAGE_RULE);

}  // namespace vorlix
