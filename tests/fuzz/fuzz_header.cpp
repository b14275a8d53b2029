// Header reader and the file checks behind `check`: any bytes as a firmware file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "firmware/body_sum.h"
#include "firmware/firmware_header.h"
#include "protocol/crc16.h"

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

    auto header = ReadHeader(ScratchPath());
    if (!header || !(*header == parsed)) {
        std::abort();  // reading the file must give what parsing its bytes gives
    }
    // Every start offset the receiver could name for this header: the region is refused or exactly right.
    for (uint32_t start : {0u, 1u, parsed.bodyLength / 2, parsed.bodyLength}) {
        if (start > parsed.bodyLength) {
            continue;
        }
        const uint32_t length = parsed.bodyLength - start;
        auto region = LoadWriteRegion(ScratchPath(), uint64_t{FIRMWARE_HEADER_SIZE} + start, length);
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
            if (sum.length != length) {
                std::abort();
            }
        }
    }
    return 0;
}
