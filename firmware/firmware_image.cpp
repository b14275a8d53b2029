#include "firmware/firmware_image.h"

#include <algorithm>
#include <array>

#include "firmware/body_sum.h"
#include "firmware/firmware_file.h"

namespace vorlix {

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

std::string Failure(const char* verb, const std::string& path, const std::string& reason) {
    return std::string(verb) + " " + Quoted(path) + ": " + reason;
}

}  // namespace

Expected<FirmwareImage> LoadFirmwareImage(const std::string& path, const HeaderJudge& readBody) {
    using Result = Expected<FirmwareImage>;
    auto file = FirmwareFile::Open(path);
    if (!file) {
        return Result::Fail(Failure("cannot open", path, file.error()));
    }
    const uint64_t size = (*file)->Size();

    FirmwareImage image;
    image.path = path;
    std::array<uint8_t, FIRMWARE_HEADER_SIZE> head{};
    auto got = (*file)->Read(head.data(), head.size());
    if (!got) {
        return Result::Fail(Failure("cannot read", path, got.error()));
    }
    image.header = ParseHeader(std::span(head).first(*got));
    image.fileSize = *got < FIRMWARE_HEADER_SIZE ? *got : size;

    // Everything below is bounded by the header's rules, judged before anything of the body is touched.
    const uint32_t bodyLength = image.header.bodyLength;
    const uint64_t bodyEnd = uint64_t{FIRMWARE_HEADER_SIZE} + bodyLength;
    if (readBody && !readBody(image)) {
        return image;
    }
    if (bodyLength > MAX_BODY_LENGTH || bodyEnd > image.fileSize) {
        return image;  // whatever the judge said: nothing of such a body is ever written
    }
    // The body and the verify tail behind it, as far as the file holds them; zero behind its end.
    const size_t held = size_t{bodyLength} + VERIFY_REGION_SIZE;
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(image.fileSize - FIRMWARE_HEADER_SIZE, held));
    image.body.assign(held, 0);
    got = (*file)->Read(image.body.data(), wanted);
    if (!got) {
        return Result::Fail(Failure("cannot read", path, got.error()));
    }
    if (*got < wanted) {
        image.fileSize = FIRMWARE_HEADER_SIZE + *got;  // it shrank while it was read
        if (bodyEnd > image.fileSize) {
            image.body.clear();
        }
    }
    return image;
}

}  // namespace vorlix
