/*
 * Checks VersionRecord. Its low 16 bits hold the version times 100 and the bits above hold a beta
 * number; bit 31 is cleared when the record is built. The tests cover its formatting and how it
 * orders against a file's version and beta.
 */
#include "protocol/version_record.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(VersionRecord, DecodesVersionAndBetaAndDropsBit31) {
    // 0x80030000 | 215 loses bit 31, leaving raw 0x000300D7: version 215, shown as "2.15", and
    // beta 3.
    const VersionRecord record(0x80030000u | 215);
    EXPECT_EQ(record.Raw(), 0x00030000u | 215);
    EXPECT_EQ(record.VersionX100(), 215);
    EXPECT_EQ(record.Beta(), 3);
    EXPECT_EQ(record.Number(), "2.15");
    EXPECT_EQ(record.Text(), "2.15 beta 3");
    // With every bit set, beta keeps only 15 bits (0x7FFF), because bit 31 has been dropped.
    EXPECT_EQ(VersionRecord(0xFFFFFFFF).Beta(), 0x7FFF);
    EXPECT_EQ(VersionRecord(1000).Text(), "10.00");
    EXPECT_EQ(VersionRecord().Raw(), VERSION_UNSET);
    // The version is printed with two decimals, so 5 becomes "0.05".
    EXPECT_EQ(FormatVersion(5, 65535), "0.05 beta 65535");
}

// The version is compared first. Beta 0 means a release and is the highest within a version; for
// example, (2<<16)|216 is 2.16 beta 2 and sorts below 2.16 beta 3 and below the 2.16 release.
TEST(VersionRecord, ComparesWithAFilesVersionAndBeta) {
    // Within one version every beta comes before the release.
    struct Case {
        uint32_t record;
        uint16_t version;
        uint16_t beta;
        int order;
    } cases[] = {
        {216, 216, 0, 0},
        {215, 216, 0, -1},
        {217, 216, 0, 1},
        {(2u << 16) | 216, 216, 0, -1},
        {216, 216, 2, 1},
        {(2u << 16) | 216, 216, 3, -1},
        {(3u << 16) | 216, 216, 3, 0},
        {(9u << 16) | 215, 216, 1, -1},
        {0x80000000u | 216, 216, 0, 0},
    };
    for (const auto& c : cases) {
        const VersionRecord record(c.record);
        const int order = record.Compare(c.version, c.beta);
        // Compare may return any magnitude, so only its sign is checked; Is must agree with a zero
        // result.
        EXPECT_EQ((order > 0) - (order < 0), c.order)
            << std::hex << c.record << " vs " << c.version << "/" << c.beta;
        EXPECT_EQ(record.Is(c.version, c.beta), c.order == 0) << std::hex << c.record;
    }
}

}  // namespace
}  // namespace vorlix
