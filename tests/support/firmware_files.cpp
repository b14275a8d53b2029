/*
 * Builds firmware fixture files in memory: a serialized header followed by body bytes from a
 * seeded formula. LoadAccepted runs a file through the same loading and acceptance the program
 * uses and turns either failure into a plain reason. TempDir makes a new directory per object,
 * writes fixtures into it and removes it, with everything inside, when the object is destroyed.
 * WriteSparse writes only the header and then extends the file to the asked size.
 */
#include "tests/support/firmware_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "firmware/firmware_header.h"

namespace vorlix::test {

uint8_t BodyByte(const FirmwareSpec& spec, uint64_t i) {
    // Example with seed 0: i=1 gives 131; i=256 gives (33536+1)&0xFF = 1. The `i >> 8` term keeps
    // each 256-byte stretch from repeating the one before it.
    return static_cast<uint8_t>((i * 131 + spec.seed * 17 + (i >> 8)) & 0xFF);
}

std::vector<uint8_t> MakeFirmware(const FirmwareSpec& spec) {
    // A non-negative bodyBytesInFile lets the file hold fewer or more body bytes than the header
    // claims. Example: bodyLength 1000 with 500 in the file gives 28+500 = 528 bytes.
    const uint64_t body =
        spec.bodyBytesInFile >= 0 ? static_cast<uint64_t>(spec.bodyBytesInFile) : spec.bodyLength;
    // A size_t of 32 bits (wasm) holds every fixture made in memory; the 4 GiB ones are files grown sparse.
    std::vector<uint8_t> f(static_cast<size_t>(FIRMWARE_HEADER_SIZE + body), 0);
    const auto header = SerializeHeader(
        {.version = spec.version, .beta = spec.beta, .bodyLength = spec.bodyLength, .type = spec.type});
    // The header overwrites the first bytes of the zero-filled buffer; the loop then fills every
    // byte after it.
    std::copy(header.begin(), header.end(), f.begin());
    for (size_t i = 0; i < f.size() - FIRMWARE_HEADER_SIZE; ++i) {
        f[FIRMWARE_HEADER_SIZE + i] = BodyByte(spec, i);
    }
    return f;
}

Expected<AcceptedImage> LoadAccepted(const std::string& path) {
    auto image = LoadFirmwareImage(path);
    if (!image) {
        // A load failure passes its error on unchanged; an acceptance failure passes on only its
        // reason text.
        return Expected<AcceptedImage>::Fail(image.error());
    }
    auto accepted = AcceptImage(std::move(*image), 0x600A);
    if (!accepted) {
        return Expected<AcceptedImage>::Fail(accepted.error().reason);
    }
    return std::move(*accepted);
}

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: try random names until one is new (create_directory is false for an existing one).
    std::random_device random;
    // create_directory returns false for a name that already exists, so a clash just tries another
    // random name; after 100 clashes the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() / ("vorlix-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("no new temporary directory after 100 names");
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlix-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's writable
    // buffer and `tmpl` then holds the created path.
    if (!mkdtemp(tmpl.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = tmpl;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure through `ec` instead of throwing, so a directory
    // that cannot be removed never throws from the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const auto p = m_path / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::string TempDir::WriteSparse(const std::string& name, const FirmwareSpec& header, uint64_t size) const {
    FirmwareSpec spec = header;
    // Only the header is written; resize_file then extends the file to `size`, and the added bytes
    // read as zeros.
    spec.bodyBytesInFile = 0;
    const std::string p = Write(name, MakeFirmware(spec));
    std::filesystem::resize_file(p, size);
    return p;
}

}  // namespace vorlix::test
