#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "firmware/firmware_image.h"
#include "firmware/step_failure.h"

namespace vorlix {

// What a firmware file must be before anything of it is written. The command line judges all of them at once;
// the dialog's update judges each where its step needs it: the type when the file is chosen, so that a file
// that is not firmware gets no question; the size before BEGIN, so that nothing is begun for a body the file
// cannot supply; the empty body after BEGIN, which the receiver is sent for such a file.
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

struct ImageRejection {
    ImageRule rule;
    std::string reason;  // "the body length is 0"
};

// Every rule is judged from the header and the file's size alone, so a file can be judged before its body is
// read (LoadFirmwareImage's judge).

// The first of `rules`, in their order, that the image breaks; nullopt when it keeps them all.
std::optional<ImageRejection> JudgeFirmwareImage(const FirmwareImage& image, uint32_t expectedType,
                                                 std::span<const ImageRule> rules = EVERY_IMAGE_RULE);

// What a dialog tells the user about a file that breaks `rule`.
FileFault FaultOf(ImageRule rule);

}  // namespace vorlix
