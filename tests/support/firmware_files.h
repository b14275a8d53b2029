#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/expected.h"
#include "firmware/accepted_image.h"
#include "sim/sample_firmware.h"

namespace vorlix::test {

using FirmwareSpec = sim::SampleImageSpec;

// The bytes of a ".dat" file built from the spec.
inline std::vector<uint8_t> MakeFirmware(const FirmwareSpec& spec) {
    return sim::MakeSampleImage(spec);
}
// The byte at body offset `i` of such a file.
inline uint8_t BodyByte(const FirmwareSpec& spec, uint64_t i) {
    return sim::SampleBodyByte(spec.seed, i);
}

// The file at `path` loaded and accepted for the supported type, as the selection and `check` accept one;
// fails with the reason it cannot be read, or with that of the first rule it breaks.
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
