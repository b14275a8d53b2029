#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/body_sum.h"
#include "firmware/expected.h"
#include "firmware/firmware_header.h"

namespace vorlix {

// A ".dat" file loaded once: what is judged, confirmed and written is the same bytes, whatever happens to the
// file afterwards.
struct FirmwareImage {
    std::string path;        // for messages
    uint64_t fileSize = 0;   // what the file held when it was read
    FIRMWARE_HEADER header;  // a file shorter than 28 bytes leaves the missing bytes zero
    // The file from offset 28: the body and the 4096 bytes behind it (the verify region can reach that far),
    // the file's as far as it goes and zero behind its end. Left empty when the body runs past the end of the
    // file, as nothing of such a file is ever written.
    std::vector<uint8_t> body;

    // The write region for the start offset the receiver named: 28 + start to 28 + body length, followed by
    // the verify tail. A view into `body`, valid while the image lives; fails when the region is not inside
    // the file.
    Expected<WriteRegion> Region(uint32_t startOffset) const;
};

// Reads the header and the body, bounded by the file's real size whatever the header claims. Fails only when
// the file cannot be read; whether it can be written is for JudgeFirmwareImage to say.
Expected<FirmwareImage> LoadFirmwareImage(const std::string& path);

}  // namespace vorlix
