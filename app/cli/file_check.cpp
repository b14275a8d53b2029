#include "app/cli/file_check.h"

#include <cstdio>

#include "firmware/firmware_file.h"
#include "protocol/crc16.h"
#include "protocol/update_packet.h"

namespace vorlix::cli {

std::string Hex(uint32_t value, int digits) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%0*X", digits, value);
    return s;
}

Expected<FileReport> CheckFirmwareFile(const std::string& path, bool withSums) {
    FileReport r;
    r.path = path;
    auto size = FirmwareFileSize(path);
    if (!size) {
        return Expected<FileReport>::Fail(size.error());
    }
    r.size = *size;
    auto header = ReadHeader(path);
    if (!header) {
        return Expected<FileReport>::Fail(header.error());
    }
    r.header = *header;

    auto reject = [&](std::string reason) {
        r.reason = std::move(reason);
        return r;
    };
    if (r.size < FIRMWARE_HEADER_SIZE) {
        return reject("the file is " + std::to_string(r.size) + " bytes, shorter than its 28-byte header");
    }
    if (r.header.type != SUPPORTED_FW_TYPE) {
        return reject("the firmware type is " + Hex(r.header.type, 8) + ", expected " +
                      Hex(SUPPORTED_FW_TYPE, 4));
    }
    if (r.header.bodyLength == 0) {
        return reject("the body length is 0");
    }
    if (uint64_t{FIRMWARE_HEADER_SIZE} + r.header.bodyLength > r.size) {
        return reject("the body (" + std::to_string(r.header.bodyLength) +
                      " bytes) runs past the end of the file (" + std::to_string(r.size) + " bytes)");
    }
    r.accepted = true;

    if (withSums) {
        auto region = LoadWriteRegion(path, FIRMWARE_HEADER_SIZE, r.header.bodyLength);
        if (!region) {
            return Expected<FileReport>::Fail(region.error());
        }
        r.hasSums = true;
        r.writeLength = region->writeLength;
        r.sum = ComputeBodySum(*region);
        r.verifyCrc = Crc16(region->VerifyRegion());
    }
    return r;
}

}  // namespace vorlix::cli
