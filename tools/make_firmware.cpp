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

#include "firmware/version_text.h"
#include "protocol/update_packet.h"
#include "sim/sample_firmware.h"

namespace {

using Image = vorlix::sim::SampleImageSpec;

// Returns false and reports on stderr when the file cannot be opened or written. An existing file
// is truncated first.
bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check lets a failure while flushing the buffered bytes show in the stream
    // state as well.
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
    // An error creating the directory is not acted on here. It shows instead as the first
    // fixture's failed write.
    std::filesystem::create_directories(dir, ec);
    struct Fixture {
        const char* name;
        Image image;
        int64_t cutTo;  // total file size when the file is cut short, else -1
    } fixtures[] = {
        {"good.dat", {.version = 216, .bodyLength = 5000}, -1},
        {"wrong_type.dat", {.version = 216, .bodyLength = 100, .type = 0x6009}, -1},
        {"truncated_body.dat", {.version = 216, .bodyLength = 1000, .bodyBytesInFile = 600}, -1},
        {"short_header.dat", {.version = 216, .bodyLength = 100}, 20},
        {"huge_body_length.dat", {.version = 216, .bodyLength = 0xFFFFFFFF, .bodyBytesInFile = 100}, -1},
        {"empty_body.dat", {.version = 216, .bodyLength = 0}, -1},
    };
    // Stops at the first file that cannot be written, so later fixtures are then not produced.
    for (const auto& f : fixtures) {
        auto bytes = vorlix::sim::MakeSampleImage(f.image);
        // Only short_header.dat sets cutTo; its generated image is resized to 20 bytes in total.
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
    // Defaults when no option overrides them: version 216 and a body of 65536 bytes named in the
    // header.
    Image img{.version = 216, .bodyLength = 64 * 1024};
    std::string out;
    std::string fixturesDir;
    CLI::App app("Writes a firmware file (.dat) for the demo and the tests.", "vorlix-mkfw");
    app.add_option("OUT", out, "File to write");
    app.add_option("--fixtures", fixturesDir, "Write the test fixture set into this directory instead")
        ->type_name("DIR");
    // capture_default_str makes the help text show the value already in img as the default.
    app.add_option("--version", img.version, "Version times 100 (216 is 2.16)")->capture_default_str();
    app.add_option("--beta", img.beta, "Beta number")->capture_default_str();
    app.add_option("--body-length", img.bodyLength, "Body length named in the header")->capture_default_str();
    // No default string is captured for this option, so the help shows none.
    app.add_option("--body-bytes", img.bodyBytesInFile,
                   "Body bytes actually written (default: the body length)");
    app.add_option("--type", img.type,
                   "Firmware type (" + vorlix::Hex(vorlix::SUPPORTED_FW_TYPE, 4) + " is supported)")
        ->capture_default_str();
    app.add_option("--seed", img.seed, "Varies the body bytes")->capture_default_str();
    // On --help or a bad option CLI11 throws a ParseError. app.exit prints the message and returns
    // the exit code, which is 0 for help.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    // --fixtures takes precedence: OUT and the image options are then ignored.
    if (!fixturesDir.empty()) {
        return WriteFixtures(fixturesDir) ? 0 : 1;
    }
    // Exit codes: 2 for a missing output name, 1 for a failed write, 0 on success.
    if (out.empty()) {
        std::cerr << "vorlix-mkfw: name the file to write, or --fixtures DIR\n";
        return 2;
    }
    return Write(out, vorlix::sim::MakeSampleImage(img)) ? 0 : 1;
}
