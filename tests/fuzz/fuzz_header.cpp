// The image loader and the rules behind `check`: any bytes as a firmware file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    // Every start offset the receiver could name for this header: the region is refused or exactly right.
    for (uint32_t start : {0u, 1u, parsed.bodyLength / 2, parsed.bodyLength}) {
        if (start > parsed.bodyLength) {
            continue;
        }
        const uint32_t length = parsed.bodyLength - start;
        auto region = image->Region(start);
        const bool fits = uint64_t{FIRMWARE_HEADER_SIZE} + start + length <= size;
        if (bool(region) != fits) {
            std::abort();
        }
        if (region) {
            if (region->Image().size() != length || region->VerifyRegion().size() != VERIFY_REGION_SIZE) {
                std::abort();
            }
            const BODY_SUM sum = ComputeBodySum(*region);
            (void)Crc16(region->VerifyRegion());
            if (sum.length != length || !std::equal(region->Image().begin(), region->Image().end(),
                                                    data + FIRMWARE_HEADER_SIZE + start)) {
                std::abort();
            }
        }
    }
    return 0;
}
