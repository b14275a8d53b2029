/*
 * Tests how a firmware file is loaded, judged and cut into regions. LoadFirmwareImage reads a file
 * into a FirmwareImage holding the 28-byte little-endian header, the file size and as much body as
 * it may keep. JudgeFirmwareImage and AcceptImage then test ImageRules in order against an
 * expected type. An accepted image hands out Regions from a start offset: a write part that
 * ComputeBodySum adds in 32-bit words, and a fixed 4096-byte verify part. Each test writes its
 * files with MakeFirmware into a fresh TempDir.
 */
#include "firmware/firmware_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "firmware/accepted_image.h"
#include "firmware/body_sum.h"
#include "firmware/firmware_header.h"
#include "firmware/image_rules.h"
#include "protocol/crc16.h"
#include "tests/support/firmware_files.h"
#include "update/step_failure.h"

namespace vorlix {
namespace {

using test::FirmwareSpec;
using test::MakeFirmware;

TEST(FirmwareHeader, FieldsAreLittleEndian) {
    // Every field has distinct bytes, so a swapped byte order shows: 0x1234 read big-endian would
    // come back as 0x3412. With bodyBytesInFile at 0 the file is the header alone.
    FirmwareSpec spec{.version = 0x1234, .beta = 0xFFFF, .bodyLength = 0x00ABCDEF, .type = 0x8000600A};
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
    // Only the first 16 of the 28 bytes are listed; the rest stay zero. Version sits at 0-1, beta
    // at 2-3, bytes 4-7 are zero, bodyLength is at 8-11 and type at 12-15, so 0x00012345 is stored
    // as 45 23 01 00.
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
    // The 10 bytes keep only the low two bytes of bodyLength. A length of 100 fits in them and
    // still reads as 100. The type at bytes 12-15 is gone, so it reads as 0.
    bytes.resize(10);  // version, beta and half the body length
    const auto image = LoadFirmwareImage(dir.Write("short.dat", bytes));
    // A file too short for its header still loads. Refusing it is left to the rules.
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->header.version, 215);
    EXPECT_EQ(image->header.bodyLength, 100u);
    EXPECT_EQ(image->header.type, 0u);
    EXPECT_EQ(image->fileSize, 10u);
    EXPECT_TRUE(image->body.empty());
}

TEST(FirmwareHeader, UnreadableFilesGiveAReason) {
    test::TempDir dir;
    // The error names the file that could not be opened.
    auto missing = LoadFirmwareImage((dir.path() / "nope.dat").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("nope.dat"), std::string::npos);
    auto directory = LoadFirmwareImage(dir.path().string());
    ASSERT_FALSE(directory);
    EXPECT_NE(directory.error().find("not a regular file"), std::string::npos);
}

TEST(SumWords, AddsLittleEndianWordsModulo32Bits) {
    // The words are 0xFFFFFFFF, 2 and 0x40302010. The count is in words, not bytes. Two words give
    // 0x100000001, which wraps to 1; adding the third gives 0x40302011.
    const uint8_t words[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0x40};
    EXPECT_EQ(SumWords(words, 0), 0u);
    EXPECT_EQ(SumWords(words, 2), 1u);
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
        const auto image = test::LoadAccepted(dir.Write("f.dat", file));
        ASSERT_TRUE(image) << image.error();
        auto region = image->Region(c.start);
        ASSERT_TRUE(region);
        // fileOffset counts from the start of the file, so the 28 header bytes come before the
        // body offset.
        EXPECT_EQ(region->fileOffset, 28u + c.start);
        const BODY_SUM sum = ComputeBodySum(*region);
        EXPECT_EQ(sum.length, c.bodyLength - c.start);
        EXPECT_EQ(sum.sum, SumWords(file.data() + 28 + c.start, c.words)) << c.bodyLength;
    }
}

TEST(WriteRegion, VerifyTailBehindTheFileIsZero) {
    test::TempDir dir;
    FirmwareSpec spec{.bodyLength = 100};
    // The file ends 150 bytes into the body.
    spec.bodyBytesInFile = 150;  // 50 bytes behind the image
    const auto file = MakeFirmware(spec);
    const auto image = test::LoadAccepted(dir.Write("f.dat", file));
    ASSERT_TRUE(image) << image.error();
    auto region = image->Region(0);
    ASSERT_TRUE(region);
    // The verify region is always 4096 bytes from the region start. Bytes 100-149 are copied from
    // the file and the rest are filled with zero, while Image() stops at bodyLength.
    ASSERT_EQ(region->VerifyRegion().size(), 4096u);
    EXPECT_EQ(region->VerifyRegion()[149], file[28 + 149]) << "file bytes behind the image are verified too";
    for (size_t i = 150; i < 4096; ++i) {
        ASSERT_EQ(region->VerifyRegion()[i], 0) << i;
    }
    EXPECT_EQ(region->Image().size(), 100u);
}

TEST(FirmwareImage, VerifyTailReachesPastTheBodyFromAnyStartOffset) {
    // A start offset moves the 4096-byte verify region too: it takes the file's bytes behind the body.
    test::TempDir dir;
    FirmwareSpec spec{.bodyLength = 200};
    spec.bodyBytesInFile = 5000;
    const auto file = MakeFirmware(spec);
    const auto image = LoadFirmwareImage(dir.Write("f.dat", file));
    ASSERT_TRUE(image) << image.error();
    // 200 + 4096 = 4296 of the 5000 bytes behind the header are kept.
    EXPECT_EQ(image->body.size(), 200u + 4096u) << "loaded no further than the verify region can reach";
    const auto accepted = AcceptImage(*image, 0x600A);
    ASSERT_TRUE(accepted) << accepted.error().reason;
    auto region = accepted->Region(150);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->Image().size(), 50u);
    // Region(150) starts at file offset 28 + 150 = 178. Its 4096-byte verify part ends at 4274,
    // inside the 5028-byte file, so every byte comes from the file.
    EXPECT_TRUE(std::equal(region->VerifyRegion().begin(), region->VerifyRegion().end(), file.begin() + 178));
    EXPECT_TRUE(accepted->Region(200)) << "a write length of 0 is for the BEGIN step to refuse";
    // A start equal to bodyLength still gives an empty region; one byte past the body gives none.
    EXPECT_FALSE(accepted->Region(201));
}

TEST(FirmwareImage, BodyPastTheEndOfTheFileIsNeitherReadNorAccepted) {
    test::TempDir dir;
    FirmwareSpec spec{.bodyLength = 0xFFFFFFFF};
    spec.bodyBytesInFile = 72;  // a 100-byte file
    // The body claims 0xFFFFFFFF bytes while the file holds 100. The loader reads none of it, and
    // AcceptImage refuses with the sizes in its reason.
    auto image = LoadFirmwareImage(dir.Write("huge.dat", MakeFirmware(spec)));
    ASSERT_TRUE(image) << image.error();
    EXPECT_TRUE(image->body.empty());
    auto accepted = AcceptImage(*image, 0x600A);
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().reason,
              "the body (4294967295 bytes) runs past the end of the file (100 bytes)");

    spec = {.bodyLength = 100};
    // One byte short of the body is enough to refuse the image.
    spec.bodyBytesInFile = 99;
    image = LoadFirmwareImage(dir.Write("short.dat", MakeFirmware(spec)));
    ASSERT_TRUE(image) << image.error();
    EXPECT_FALSE(AcceptImage(*image, 0x600A));

    // Even an empty body needs its header in the file.
    auto headerOnly = MakeFirmware({.bodyLength = 0});
    // A body length of 0 does not excuse the file for being shorter than its header.
    headerOnly.resize(10);
    image = LoadFirmwareImage(dir.Write("tiny.dat", headerOnly));
    ASSERT_TRUE(image) << image.error();
    EXPECT_FALSE(AcceptImage(*image, 0x600A));
}

TEST(FirmwareImage, LaterChangesToTheFileDoNotReachIt) {
    test::TempDir dir;
    const auto path = dir.Write("f.dat", MakeFirmware({.bodyLength = 100, .seed = 1}));
    const auto image = test::LoadAccepted(path);
    ASSERT_TRUE(image) << image.error();
    // The path is overwritten after loading. The region still yields the seed-1 bytes, because the
    // image keeps what it read at load time.
    dir.Write("f.dat", MakeFirmware({.bodyLength = 100, .seed = 2}));
    auto region = image->Region(0);
    ASSERT_TRUE(region);
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(region->Image()[i], test::BodyByte({.bodyLength = 100, .seed = 1}, i)) << i;
    }
}

TEST(ImageRules, EachRuleRefusesItsFileWithItsReason) {
    test::TempDir dir;
    auto shortFile = MakeFirmware({.bodyLength = 100});
    shortFile.resize(20);
    FirmwareSpec truncated{.bodyLength = 1000};
    // 28 header bytes plus 600 body bytes make the 628-byte file named in the reason.
    truncated.bodyBytesInFile = 600;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::optional<ImageRule> rule;
        // An empty rule marks a file that every rule passes; reason is the exact text expected.
        const char* reason;
    } cases[] = {
        {"accepted", MakeFirmware({}), std::nullopt, ""},
        {"short header", shortFile, ImageRule::WholeHeader,
         "the file is 20 bytes, shorter than its 28-byte header"},
        {"wrong type", MakeFirmware({.type = 0x8000600B}), ImageRule::ExpectedType,
         "the firmware type is 0x8000600B, expected 0x600A"},
        {"empty body", MakeFirmware({.bodyLength = 0}), ImageRule::BodyNotEmpty, "the body length is 0"},
        {"truncated body", MakeFirmware(truncated), ImageRule::BodyInsideFile,
         "the body (1000 bytes) runs past the end of the file (628 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = LoadFirmwareImage(dir.Write("f.dat", c.file));
        ASSERT_TRUE(image) << image.error();
        // With no rule list given, the default rules are judged. An empty result means none
        // refused the file.
        const auto rejected = JudgeFirmwareImage(*image, 0x600A);
        ASSERT_EQ(rejected.has_value(), c.rule.has_value());
        if (rejected) {
            EXPECT_EQ(rejected->rule, *c.rule);
            EXPECT_EQ(rejected->reason, c.reason);
        }

        // An accepted image keeps every rule but the empty body, which is left to the write.
        const auto accepted = AcceptImage(*image, 0x600A);
        // AcceptImage lets an image through when no rule fails or when only BodyNotEmpty fails.
        const bool accepts = !c.rule || *c.rule == ImageRule::BodyNotEmpty;
        ASSERT_EQ(bool(accepted), accepts);
        if (!accepted) {
            EXPECT_EQ(accepted.error().rule, *c.rule);
            EXPECT_EQ(accepted.error().reason, c.reason);
            continue;
        }
        // EmptyBody gives back the same BodyNotEmpty rejection and reason that the judge gave.
        const auto empty = accepted->EmptyBody();
        ASSERT_EQ(empty.has_value(), c.rule.has_value());
        if (empty) {
            EXPECT_EQ(empty->rule, ImageRule::BodyNotEmpty);
            EXPECT_EQ(empty->reason, c.reason);
        }
        const auto whole = accepted->Region(0);
        ASSERT_TRUE(whole) << "an empty body has a region too, with nothing to write";
        EXPECT_EQ(whole->writeLength, image->header.bodyLength);
        EXPECT_EQ(whole->VerifyRegion().size(), 4096u);
    }
}

TEST(ImageRules, OnlyTheRulesAskedForAreJudgedInTheirOrder) {
    test::TempDir dir;
    FirmwareSpec spec{.bodyLength = 0, .type = 0x1234};  // wrong type and an empty body
    const auto image = LoadFirmwareImage(dir.Write("f.dat", MakeFirmware(spec)));
    ASSERT_TRUE(image) << image.error();
    constexpr ImageRule bodyFirst[] = {ImageRule::BodyNotEmpty, ImageRule::ExpectedType};
    constexpr ImageRule sizeOnly[] = {ImageRule::WholeHeader, ImageRule::BodyInsideFile};
    // By default the type is judged before the empty body, so ExpectedType is reported although
    // both rules fail. A rule list judges only its rules, in its own order. The size rules alone
    // pass, because the file is whole. AcceptImage keeps the default order.
    EXPECT_EQ(JudgeFirmwareImage(*image, 0x600A)->rule, ImageRule::ExpectedType);
    EXPECT_EQ(JudgeFirmwareImage(*image, 0x600A, bodyFirst)->rule, ImageRule::BodyNotEmpty);
    EXPECT_FALSE(JudgeFirmwareImage(*image, 0x600A, sizeOnly));
    EXPECT_EQ(AcceptImage(*image, 0x600A).error().rule, ImageRule::ExpectedType);
}

// Files of 4 GiB: judged from the header alone, before a byte of the body is read or memory reserved for it.
TEST(ImageRules, AFileOfGigabytesIsJudgedFromItsHeader) {
    test::TempDir dir;
    struct Case {
        const char* what;
        FirmwareSpec header;
        ImageRule rule;
    } cases[] = {
        // Not firmware at all: the body length is whatever the file's bytes say.
        {"wrong type", {.bodyLength = 0xFFFFFFE4, .type = 0x6009}, ImageRule::ExpectedType},
        {"right type, a 4 GiB body", {.bodyLength = 0xFFFFFFE4}, ImageRule::BodyWithinBound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 0xFFFFFFE4 + 28 = 0x100000000, so the header's body fills the 4 GiB file exactly and the
        // body lies inside it.
        const auto path = dir.WriteSparse("big.dat", c.header, test::FOUR_GIB);
        std::optional<ImageRejection> rejected;
        // Starts at 1 so that a judge that was never called fails the check below.
        size_t bodyWhenJudged = 1;
        // The callback sees the image once its header is read. Returning false stops the body from
        // being read, yet the load still succeeds.
        auto image = LoadFirmwareImage(path, [&](const FirmwareImage& header) {
            bodyWhenJudged = header.body.capacity();
            rejected = JudgeFirmwareImage(header, 0x600A);
            return !rejected;
        });
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->fileSize, test::FOUR_GIB);
        EXPECT_EQ(bodyWhenJudged, 0u) << "judged before memory for the body was reserved";
        ASSERT_TRUE(rejected);
        EXPECT_EQ(rejected->rule, c.rule);
        EXPECT_EQ(image->body.capacity(), 0u);

        // Without a judge the bound still holds: a body over it is never read.
        image = LoadFirmwareImage(path);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->body.capacity(), 0u);
        EXPECT_EQ(JudgeFirmwareImage(*image, 0x600A)->rule, c.rule);
        EXPECT_EQ(AcceptImage(*image, 0x600A).error().rule, c.rule);
    }
}

TEST(ImageRules, WhatTheUserIsToldFollowsTheRule) {
    // Both size rules, header and body, reach the user as the same Unreadable fault.
    EXPECT_EQ(FaultOf(ImageRule::BodyNotEmpty), FileFault::EmptyBody);
    EXPECT_EQ(FaultOf(ImageRule::BodyWithinBound), FileFault::OverBound);
    EXPECT_EQ(FaultOf(ImageRule::BodyInsideFile), FileFault::Unreadable);
    EXPECT_EQ(FaultOf(ImageRule::WholeHeader), FileFault::Unreadable);
}

#ifndef _WIN32
// A FIFO (or a device) where the file was: refused from the open handle, without waiting for a writer.
TEST(FirmwareImage, AFifoIsRefusedWithoutBlocking) {
    test::TempDir dir;
    const auto fifo = (dir.path() / "fw.dat").string();
    // The FIFO is created at the path the loader is given.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto image = LoadFirmwareImage(fifo);
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().find("not a regular file"), std::string::npos) << image.error();

    // /dev/zero is a character device that can be read without end; it is refused the same way.
    const auto device = LoadFirmwareImage("/dev/zero");
    ASSERT_FALSE(device);
    EXPECT_NE(device.error().find("not a regular file"), std::string::npos) << device.error();
}
#endif

}  // namespace
}  // namespace vorlix
