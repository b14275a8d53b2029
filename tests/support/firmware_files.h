#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/expected.h"
#include "firmware/accepted_image.h"

namespace vorlix::test {

struct FirmwareSpec {
    uint16_t version = 215;
    uint16_t beta = 0;
    uint32_t bodyLength = 100;
    uint32_t type = 0x600A;
    // Bytes of body actually in the file; defaults to bodyLength. More than bodyLength leaves bytes behind
    // the image, fewer truncates it.
    int64_t bodyBytesInFile = -1;
    uint32_t seed = 1;  // body bytes are a function of their offset and the seed
};

// The bytes of a ".dat" file built from the spec.
std::vector<uint8_t> MakeFirmware(const FirmwareSpec& spec);
// The byte at body offset `i` of such a file.
uint8_t BodyByte(const FirmwareSpec& spec, uint64_t i);

// The file at `path` loaded and accepted for the type 0x600A, as the selection and `check` accept one; fails
// with the reason it cannot be read, or with that of the first rule it breaks.
Expected<AcceptedImage> LoadAccepted(const std::string& path);

// 4 GiB, a size past any 32-bit count.
inline constexpr uint64_t FOUR_GIB = uint64_t{4} << 30;

// A directory that lives as long as the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // A file of `size` bytes that begins with the header `header` names and holds nothing else: sparse, so a
    // file of gigabytes costs no disk and is made at once.
    std::string WriteSparse(const std::string& name, const FirmwareSpec& header, uint64_t size) const;

  private:
    std::filesystem::path m_path;
};

}  // namespace vorlix::test
