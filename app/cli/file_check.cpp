#include "app/cli/file_check.h"

#include "firmware/image_rules.h"
#include "protocol/crc16.h"
#include "protocol/update_packet.h"

namespace vorlix::cli {

Expected<FileReport> CheckFirmwareFile(const std::string& path, bool withSums) {
    // Every rule is judged from the header, before a byte of the body is read.
    std::optional<ImageRejection> rejected;
    auto image = LoadFirmwareImage(path, [&](const FirmwareImage& header) {
        rejected = JudgeFirmwareImage(header, SUPPORTED_FW_TYPE);
        return !rejected;
    });
    if (!image) {
        return Expected<FileReport>::Fail(image.error());
    }
    FileReport r;
    r.image = {.path = image->path, .fileSize = image->fileSize, .header = image->header};
    if (!rejected) {
        // As it was read: a file that shrank while it was read is not accepted.
        auto accepted = AcceptImage(std::move(*image), SUPPORTED_FW_TYPE);
        if (accepted) {
            r.acceptedImage = std::move(*accepted);
        } else {
            rejected = accepted.error();
        }
    }
    if (rejected) {
        r.reason = std::move(rejected->reason);
        return r;
    }
    r.accepted = true;

    if (withSums) {
        const auto region = r.acceptedImage->Region(0);  // start offset 0 is inside any body
        r.hasSums = true;
        r.writeLength = region->writeLength;
        r.sum = ComputeBodySum(*region);
        r.verifyCrc = Crc16(region->VerifyRegion());
    }
    return r;
}

}  // namespace vorlix::cli
