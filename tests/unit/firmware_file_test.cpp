/*
 * Tests how firmware files are read. The header is 28 bytes of little-endian fields that
 * ParseHeader and SerializeHeader convert, and ReadHeader reads it from disk, leaving zero in any
 * bytes the file lacks and returning a text reason on error. SumWords adds 32-bit little-endian
 * words modulo 2^32. LoadWriteRegion takes the body after the header as an image plus a 4096-byte
 * verify region. ComputeBodySum sums the whole words of the region. MakeFirmware builds the file
 * bytes from a FirmwareSpec, and TempDir writes them to disk.
 */
#include <gtest/gtest.h>

#include "firmware/body_sum.h"
#include "firmware/firmware_header.h"
#include "protocol/crc16.h"
#include "tests/support/firmware_files.h"

namespace vorlix {
namespace {

using test::FirmwareSpec;
using test::MakeFirmware;

TEST(FirmwareHeader, FieldsAreLittleEndian) {
    FirmwareSpec spec{.version = 0x1234, .beta = 0xFFFF, .bodyLength = 0x00ABCDEF, .type = 0x8000600A};
    // With no body bytes, the file is the header alone.
    spec.bodyBytesInFile = 0;
    const auto h = ParseHeader(MakeFirmware(spec));
    EXPECT_EQ(h.version, 0x1234);
    EXPECT_EQ(h.beta, 0xFFFF);
    EXPECT_EQ(h.bodyLength, 0x00ABCDEFu);
    EXPECT_EQ(h.type, 0x8000600Au);
}

TEST(FirmwareHeader, SerializedAsParsed) {
    const FIRMWARE_HEADER fields{
        .version = 0x0D8, .beta = 0xFFFF, .bodyLength = 0x00012345, .type = 0x8000600A};
    const auto bytes = SerializeHeader(fields);
    // The sixteen listed bytes put version at offset 0, beta at 2, zeros at 4 to 7, body length at
    // 8 and type at 12. The remaining twelve bytes are zero by aggregate initialization.
    const std::array<uint8_t, 28> expected{0xD8, 0x00, 0xFF, 0xFF, 0,    0,    0,    0,
                                           0x45, 0x23, 0x01, 0x00, 0x0A, 0x60, 0x00, 0x80};
    EXPECT_EQ(bytes, expected);
    const FIRMWARE_HEADER back = ParseHeader(bytes);
    EXPECT_EQ(back.version, fields.version);
    EXPECT_EQ(back.beta, fields.beta);
    EXPECT_EQ(back.bodyLength, fields.bodyLength);
    EXPECT_EQ(back.type, fields.type);
}

TEST(FirmwareHeader, ShortFileLeavesMissingBytesZero) {
    test::TempDir dir;
    auto bytes = MakeFirmware({.version = 215, .bodyLength = 100});
    // Bytes 8 and 9 hold the low half of 100, so bodyLength still reads 100. Type lies past the
    // end and reads 0.
    bytes.resize(10);  // version, beta and half the body length
    const auto h = ReadHeader(dir.Write("short.dat", bytes));
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->version, 215);
    EXPECT_EQ(h->bodyLength, 100u);
    EXPECT_EQ(h->type, 0u);
}

TEST(FirmwareHeader, UnreadableFilesGiveAReason) {
    test::TempDir dir;
    auto missing = ReadHeader((dir.path() / "nope.dat").string());
    ASSERT_FALSE(missing);
    // A missing file gives a reason that names the file, and a directory gives "not a regular
    // file".
    EXPECT_NE(missing.error().find("nope.dat"), std::string::npos);
    auto directory = ReadHeader(dir.path().string());
    ASSERT_FALSE(directory);
    EXPECT_NE(directory.error().find("not a regular file"), std::string::npos);
}

TEST(SumWords, AddsLittleEndianWordsModulo32Bits) {
    const uint8_t words[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0x40};
    EXPECT_EQ(SumWords(words, 0), 0u);
    EXPECT_EQ(SumWords(words, 2), 1u);
    // 0xFFFFFFFF + 2 wraps to 1, and adding 0x40302010 gives 0x40302011.
    EXPECT_EQ(SumWords(words, 3), 0x40302011u);
}

TEST(WriteRegion, SumsCoverWholeWordsOfTheRegion) {
    test::TempDir dir;
    struct Case {
        uint32_t bodyLength;
        uint32_t start;
        uint32_t words;
    } cases[] = {{100, 0, 25}, {10, 0, 2}, {110, 10, 25}, {0, 0, 0}};
    for (const auto& c : cases) {
        FirmwareSpec spec{.bodyLength = c.bodyLength};
        const auto file = MakeFirmware(spec);
        const auto path = dir.Write("f.dat", file);
        // The offset 28 skips the header; start moves further into the body.
        auto region = LoadWriteRegion(path, 28 + c.start, c.bodyLength - c.start);
        ASSERT_TRUE(region) << region.error();
        const BODY_SUM sum = ComputeBodySum(*region);
        EXPECT_EQ(sum.length, c.bodyLength - c.start);
        EXPECT_EQ(sum.sum, SumWords(file.data() + 28 + c.start, c.words)) << c.bodyLength;
    }
}

TEST(WriteRegion, VerifyTailBehindTheFileIsZero) {
    test::TempDir dir;
    FirmwareSpec spec{.bodyLength = 100};
    // The file holds 150 body bytes while the image is 100. The verify region copies all 150 bytes
    // and pads the rest of its 4096 bytes with zeros, while Image stays at bodyLength.
    spec.bodyBytesInFile = 150;  // 50 bytes behind the image
    const auto file = MakeFirmware(spec);
    auto region = LoadWriteRegion(dir.Write("f.dat", file), 28, 100);
    ASSERT_TRUE(region);
    ASSERT_EQ(region->VerifyRegion().size(), 4096u);
    EXPECT_EQ(region->VerifyRegion()[149], file[28 + 149]) << "file bytes behind the image are verified too";
    for (size_t i = 150; i < 4096; ++i) {
        ASSERT_EQ(region->VerifyRegion()[i], 0) << i;
    }
    EXPECT_EQ(region->Image().size(), 100u);
}

TEST(WriteRegion, BodyPastTheEndOfTheFileIsRefusedWithoutAllocatingIt) {
    test::TempDir dir;
    FirmwareSpec spec{.bodyLength = 0xFFFFFFFF};
    // A 100-byte file claims a body of 0xFFFFFFFF bytes; the load fails with a "past the end of
    // the file" reason.
    spec.bodyBytesInFile = 72;  // a 100-byte file
    const auto path = dir.Write("huge.dat", MakeFirmware(spec));
    auto region = LoadWriteRegion(path, 28, 0xFFFFFFFF);
    ASSERT_FALSE(region);
    EXPECT_NE(region.error().find("past the end of the file"), std::string::npos);

    spec = {.bodyLength = 100};
    // A body one byte short of the claimed length is refused as well.
    spec.bodyBytesInFile = 99;
    EXPECT_FALSE(LoadWriteRegion(dir.Write("short.dat", MakeFirmware(spec)), 28, 100));
}

}  // namespace
}  // namespace vorlix
