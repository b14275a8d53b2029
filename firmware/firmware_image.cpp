#include "firmware/firmware_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "firmware/image_rules.h"
#include "firmware/utf8_path.h"

namespace vorlix {

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// The size of a regular file, or why it cannot be had.
Expected<uint64_t> FileSize(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(PathFromUtf8(path), ec);
    if (ec) {
        return Expected<uint64_t>::Fail("cannot open " + Quoted(path) + ": " + ec.message());
    }
    if (!std::filesystem::is_regular_file(status)) {
        return Expected<uint64_t>::Fail("cannot open " + Quoted(path) + ": not a regular file");
    }
    const auto size = std::filesystem::file_size(PathFromUtf8(path), ec);
    if (ec) {
        return Expected<uint64_t>::Fail("cannot open " + Quoted(path) + ": " + ec.message());
    }
    return static_cast<uint64_t>(size);
}

// Up to `length` bytes from where `file` stands; fewer when it ends first. False on a read error.
bool ReadUpTo(std::ifstream& file, uint64_t length, std::vector<uint8_t>& bytes) {
    bytes.resize(static_cast<size_t>(length));
    if (bytes.empty()) {
        return true;
    }
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return !file.bad() && (file || file.eof());
}

std::string ReadFailure(const std::string& verb, const std::string& path, const char* fallback) {
    return verb + " " + Quoted(path) + ": " + (errno ? std::strerror(errno) : fallback);
}

}  // namespace

Expected<FirmwareImage> LoadFirmwareImage(const std::string& path) {
    using Result = Expected<FirmwareImage>;
    auto size = FileSize(path);
    if (!size) {
        return Result::Fail(size.error());
    }
    errno = 0;
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) {
        return Result::Fail(ReadFailure("cannot open", path, "open failed"));
    }

    FirmwareImage image;
    image.path = path;
    std::vector<uint8_t> head;
    if (!ReadUpTo(file, std::min<uint64_t>(*size, FIRMWARE_HEADER_SIZE), head)) {
        return Result::Fail(ReadFailure("cannot read", path, "read error"));
    }
    image.header = ParseHeader(head);
    image.fileSize = head.size() < FIRMWARE_HEADER_SIZE ? head.size() : *size;

    // Bounded by what the file really holds: a body that runs past its end is not read at all.
    const uint64_t bodyEnd = uint64_t{FIRMWARE_HEADER_SIZE} + image.header.bodyLength;
    if (bodyEnd <= image.fileSize) {
        const uint64_t wanted = std::min<uint64_t>(image.fileSize - FIRMWARE_HEADER_SIZE,
                                                   uint64_t{image.header.bodyLength} + VERIFY_REGION_SIZE);
        const size_t held = static_cast<size_t>(image.header.bodyLength) + VERIFY_REGION_SIZE;
        image.body.reserve(held);
        if (!ReadUpTo(file, wanted, image.body)) {
            return Result::Fail(ReadFailure("cannot read", path, "read error"));
        }
        if (image.body.size() < wanted) {
            image.fileSize = FIRMWARE_HEADER_SIZE + image.body.size();  // it shrank while it was read
        }
        if (bodyEnd <= image.fileSize) {
            image.body.resize(held, 0);  // the verify tail behind the end of the file is zero
        } else {
            image.body.clear();
        }
    }
    return image;
}

Expected<WriteRegion> FirmwareImage::Region(uint32_t startOffset) const {
    using Result = Expected<WriteRegion>;
    constexpr ImageRule sizeRule[] = {ImageRule::BodyInsideFile};
    if (auto rejected = JudgeFirmwareImage(*this, header.type, sizeRule)) {
        return Result::Fail(rejected->reason);
    }
    if (startOffset > header.bodyLength) {
        return Result::Fail("the start offset " + std::to_string(startOffset) + " is past the body (" +
                            std::to_string(header.bodyLength) + " bytes)");
    }
    const uint32_t writeLength = header.bodyLength - startOffset;
    const size_t length = std::max<size_t>(writeLength, VERIFY_REGION_SIZE);
    return WriteRegion{uint64_t{FIRMWARE_HEADER_SIZE} + startOffset, writeLength,
                       std::span(body).subspan(startOffset, length)};
}

}  // namespace vorlix
