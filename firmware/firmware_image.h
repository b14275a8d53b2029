#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "firmware/firmware_header.h"

namespace vorlix {

// The largest body a file may name. The receiver holds far less (its images are some tens of KiB), so no
// firmware for it comes near; the bound only keeps a file that is not firmware, or a header that claims
// gigabytes, from making the program reserve and read that much before it is refused.
inline constexpr uint32_t MAX_BODY_LENGTH = 16u * 1024 * 1024;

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
};

// Says, from the header and the file's size alone (`body` still empty), whether the body is to be read.
using HeaderJudge = std::function<bool(const FirmwareImage& headerOnly)>;

// Opens the file (a regular file, judged from its open handle), reads its 28-byte header and asks `readBody`
// before a byte of the body is read or memory reserved for it. The body is read only when the judge says so
// (no judge: always), it ends within the file and it is within MAX_BODY_LENGTH; otherwise `body` stays empty.
// Fails only when the file cannot be opened or read; whether it can be written is for AcceptImage
// (accepted_image.h).
[[nodiscard]] Expected<FirmwareImage> LoadFirmwareImage(const std::string& path,
                                                        const HeaderJudge& readBody = {});

}  // namespace vorlix
