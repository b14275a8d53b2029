// Writes ".dat" firmware files: a sample for the demo, or the set of fixtures the tests read.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "firmware/firmware_header.h"

namespace {

struct Image {
    uint16_t version = 216;
    uint16_t beta = 0;
    uint32_t bodyLength = 64 * 1024;
    uint32_t type = 0x600A;
    int64_t bodyBytes = -1;  // bytes of body in the file; -1: the body length
    uint32_t seed = 1;
};

std::vector<uint8_t> Build(const Image& img) {
    const uint64_t body = img.bodyBytes >= 0 ? static_cast<uint64_t>(img.bodyBytes) : img.bodyLength;
    std::vector<uint8_t> f(vorlix::FIRMWARE_HEADER_SIZE + body, 0);
    const auto header = vorlix::SerializeHeader(
        {.version = img.version, .beta = img.beta, .bodyLength = img.bodyLength, .type = img.type});
    std::copy(header.begin(), header.end(), f.begin());
    // A pattern that differs from byte to byte and from seed to seed, so that a misplaced chunk shows.
    uint32_t x = 0x9E3779B9u * (img.seed + 1);
    for (uint64_t i = 0; i < body; ++i) {
        x = x * 1664525u + 1013904223u;
        f[vorlix::FIRMWARE_HEADER_SIZE + i] = static_cast<uint8_t>(x >> 24);
    }
    return f;
}

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "vorlix-mkfw: cannot write " << path.string() << '\n';
        return false;
    }
    return true;
}

// The fixtures: one accepted file and one for each way a file is refused.
bool WriteFixtures(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct Fixture {
        const char* name;
        Image image;
        int64_t cutTo;  // total file size when the file is cut short, else -1
    } fixtures[] = {
        {"good.dat", {.version = 216, .bodyLength = 5000}, -1},
        {"wrong_type.dat", {.version = 216, .bodyLength = 100, .type = 0x6009}, -1},
        {"truncated_body.dat", {.version = 216, .bodyLength = 1000, .bodyBytes = 600}, -1},
        {"short_header.dat", {.version = 216, .bodyLength = 100}, 20},
        {"huge_body_length.dat", {.version = 216, .bodyLength = 0xFFFFFFFF, .bodyBytes = 100}, -1},
        {"empty_body.dat", {.version = 216, .bodyLength = 0}, -1},
    };
    for (const auto& f : fixtures) {
        auto bytes = Build(f.image);
        if (f.cutTo >= 0) {
            bytes.resize(static_cast<size_t>(f.cutTo));
        }
        if (!Write(dir / f.name, bytes)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Image img;
    std::string out;
    std::string fixturesDir;
    CLI::App app("Writes a firmware file (.dat) for the demo and the tests.", "vorlix-mkfw");
    app.add_option("OUT", out, "File to write");
    app.add_option("--fixtures", fixturesDir, "Write the test fixture set into this directory instead")
        ->type_name("DIR");
    app.add_option("--version", img.version, "Version times 100 (216 is 2.16)")->capture_default_str();
    app.add_option("--beta", img.beta, "Beta number")->capture_default_str();
    app.add_option("--body-length", img.bodyLength, "Body length named in the header")->capture_default_str();
    app.add_option("--body-bytes", img.bodyBytes, "Body bytes actually written (default: the body length)");
    app.add_option("--type", img.type, "Firmware type (0x600A is supported)")->capture_default_str();
    app.add_option("--seed", img.seed, "Varies the body bytes")->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (!fixturesDir.empty()) {
        return WriteFixtures(fixturesDir) ? 0 : 1;
    }
    if (out.empty()) {
        std::cerr << "vorlix-mkfw: name the file to write, or --fixtures DIR\n";
        return 2;
    }
    return Write(out, Build(img)) ? 0 : 1;
}
