// The image loader and the rules behind `check`: any bytes as a firmware file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "firmware/accepted_image.h"
#include "firmware/body_sum.h"
#include "firmware/firmware_header.h"
#include "firmware/firmware_image.h"
#include "firmware/image_rules.h"
#include "protocol/crc16.h"
#include "protocol/update_packet.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/vorlix-fuzz-header-" + std::to_string(getpid()) + ".dat";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    const FIRMWARE_HEADER parsed = ParseHeader({data, size});

    FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    auto image = LoadFirmwareImage(ScratchPath());
    if (!image || !(image->header == parsed) || image->fileSize != size) {
        std::abort();  // loading the file must give what parsing its bytes gives
    }
    const bool accepted = !JudgeFirmwareImage(*image, SUPPORTED_FW_TYPE);
    if (accepted && (size < FIRMWARE_HEADER_SIZE || parsed.bodyLength == 0)) {
        std::abort();
    }
    // Accepted for writing exactly when the file holds its header and body and names the type; the empty body
    // is the one rule left to the write.
    const uint64_t bodyEnd = uint64_t{FIRMWARE_HEADER_SIZE} + parsed.bodyLength;
    const bool keeps = size >= FIRMWARE_HEADER_SIZE && parsed.type == SUPPORTED_FW_TYPE && bodyEnd <= size &&
                       parsed.bodyLength <= MAX_BODY_LENGTH;
    const auto written = AcceptImage(std::move(*image), SUPPORTED_FW_TYPE);
    if (bool(written) != keeps || accepted != (keeps && parsed.bodyLength != 0)) {
        std::abort();
    }
    if (!written) {
        return 0;
    }
    // Every start offset the receiver could name inside the body: the region is exactly right; past it, none.
    for (uint32_t start : {0u, 1u, parsed.bodyLength / 2, parsed.bodyLength}) {
        if (start > parsed.bodyLength) {
            continue;
        }
        const uint32_t length = parsed.bodyLength - start;
        const auto region = written->Region(start);
        if (!region || region->Image().size() != length ||
            region->VerifyRegion().size() != VERIFY_REGION_SIZE) {
            std::abort();
        }
        const BODY_SUM sum = ComputeBodySum(*region);
        (void)Crc16(region->VerifyRegion());
        if (sum.length != length || !std::equal(region->Image().begin(), region->Image().end(),
                                                data + FIRMWARE_HEADER_SIZE + start)) {
            std::abort();
        }
    }
    if (written->Region(parsed.bodyLength + 1)) {
        std::abort();
    }
    return 0;
}
