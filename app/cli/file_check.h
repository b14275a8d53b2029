#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.h"
#include "firmware/accepted_image.h"
#include "firmware/body_sum.h"
#include "firmware/firmware_image.h"
#include "firmware/version_text.h"

namespace vorlix::cli {

// A firmware file as the command line judges it, before anything is sent.
struct FileReport {
    FirmwareImage image;  // its header and size as loaded, for the report; the body is the accepted image's
    bool accepted = false;
    std::string reason;                          // why not, when not accepted
    std::optional<AcceptedImage> acceptedImage;  // what a flash writes, when accepted

    // With sums, for an accepted file: the write region for start offset 0.
    bool hasSums = false;
    uint32_t writeLength = 0;
    BODY_SUM sum;
    uint16_t verifyCrc = 0;  // CRC-16 of the 4096-byte verify region
};

// Judges the file by every rule from its header (a header of 28 bytes, the supported type, a body that is not
// empty, within MAX_BODY_LENGTH and ending within the file), loads the body only when it keeps them all, and
// accepts the image as it was read. Fails only when the file cannot be read at all.
Expected<FileReport> CheckFirmwareFile(const std::string& path, bool withSums);

}  // namespace vorlix::cli
