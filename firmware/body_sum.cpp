#include "firmware/body_sum.h"

#include <algorithm>

#include "firmware/firmware_file.h"
#include "protocol/le.h"

namespace vorlix {

uint32_t SumWords(const uint8_t* words, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += GetLe32(words + size_t{i} * 4);
    }
    return sum;
}

Expected<WriteRegion> LoadWriteRegion(const std::string& path, uint64_t fileOffset, uint32_t writeLength) {
    using Result = Expected<WriteRegion>;
    auto size = FirmwareFileSize(path);
    if (!size) {
        return Result::Fail(size.error());
    }
    const uint64_t end = fileOffset + writeLength;
    if (end > *size) {
        return Result::Fail("the firmware body runs past the end of the file (it needs " +
                            std::to_string(end) + " bytes, the file has " + std::to_string(*size) + ")");
    }
    const uint64_t wanted = std::max<uint64_t>(writeLength, VERIFY_REGION_SIZE);
    auto bytes = ReadFileRange(path, fileOffset, wanted);
    if (!bytes) {
        return Result::Fail(bytes.error());
    }
    if (bytes->size() < writeLength) {
        return Result::Fail("the firmware file became shorter while it was read");
    }
    bytes->resize(static_cast<size_t>(wanted), 0);  // the verify tail behind the end of the file is zero
    return WriteRegion{fileOffset, writeLength, std::move(*bytes)};
}

BODY_SUM ComputeBodySum(const WriteRegion& region) {
    return {SumWords(region.bytes.data(), region.writeLength / 4), region.writeLength};
}

}  // namespace vorlix
