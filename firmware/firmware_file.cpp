/*
 * Finds a firmware file's size and reads a byte range of it by path. Each failure becomes a
 * message naming the quoted path and the system's reason. ReadFileRange asks FirmwareFileSize
 * first, so a missing file or a directory fails before any stream opens, and that size caps what
 * is read.
 */
#include "firmware/firmware_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "firmware/utf8_path.h"

namespace vorlix {

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

}  // namespace

Expected<uint64_t> FirmwareFileSize(const std::string& path) {
    std::error_code ec;
    // status follows symlinks, so a link to a regular file passes the check below.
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

Expected<std::vector<uint8_t>> ReadFileRange(const std::string& path, uint64_t offset, uint64_t length) {
    using Result = Expected<std::vector<uint8_t>>;
    auto size = FirmwareFileSize(path);
    if (!size) {
        return Result::Fail(size.error());
    }
    // Cleared so that a leftover errno is not reported as the open's reason; with none, the
    // message says "open failed".
    errno = 0;
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) {
        return Result::Fail("cannot open " + Quoted(path) + ": " +
                            (errno ? std::strerror(errno) : "open failed"));
    }
    // Bounded by what the file really holds, whatever a header claims.
    const uint64_t available = *size > offset ? *size - offset : 0;
    // Size 100, offset 90, length 64 gives 10 bytes; an offset at or past the end gives none,
    // returned without a seek.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(length, available)));
    if (bytes.empty()) {
        return bytes;
    }
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<size_t>(file.gcount());
    // Reaching the end sets failbit together with eofbit, which is a short read and not an error.
    if (file.bad() || (!file && !file.eof())) {
        return Result::Fail("cannot read " + Quoted(path) + ": " +
                            (errno ? std::strerror(errno) : "read error"));
    }
    bytes.resize(got);  // the file may have shrunk meanwhile; a short read is no error
    return bytes;
}

}  // namespace vorlix
