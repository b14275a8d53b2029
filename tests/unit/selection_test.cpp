/*
 * Tests the firmware selection logic against a RecordingView, which scripts the chosen file and
 * the confirmation answer and records filters, folders, messages and debug lines.
 * ComposeConfirmation and VersionNumber turn header and device versions into the confirmation
 * text, checked against printf in the C locale and under a comma-decimal locale. SelectFirmware
 * asks for a file, refuses a wrong firmware type with a message, and asks for confirmation. It
 * then judges the remaining image rules and returns any broken one as a refusal for the update to
 * report.
 */
#include "app/dialog/selection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "firmware/version_text.h"
#include "tests/support/firmware_files.h"
#include "tests/support/numeric_locale.h"
#include "tests/support/recording_view.h"

namespace vorlix {
namespace {

using test::FirmwareSpec;

FIRMWARE_HEADER Header(uint16_t version, uint16_t beta) {
    FIRMWARE_HEADER h;
    h.version = version;
    h.beta = beta;
    return h;
}

TEST(Confirmation, FormatsByWhichBetaNumbersAreSet) {
    struct Case {
        uint16_t version;
        uint16_t beta;
        uint32_t device;
        const char* text;
    } cases[] = {
        {215, 0, 210, "New firmware 2.15 and current is 2.10\n"},
        {215, 4, 210, "New firmware 2.15 beta4 and current is 2.10\n"},
        {215, 0, (3u << 16) | 210, "New firmware 2.15 and current is 2.10 beta3\n"},
        {215, 4, (3u << 16) | 210, "New firmware 2.15 beta4 and current is 2.10 beta3\n"},
        {5, 0, 1000, "New firmware 0.05 and current is 10.00\n"},
        {215, 65535, 210, "New firmware 2.15 beta65535 and current is 2.10\n"},
        {215, 0, VERSION_UNSET, "New firmware 2.15 and current is 231.30 beta23130\n"},
    };
    // A device record keeps its beta in the upper 16 bits, so (3u << 16) | 210 prints as 2.10
    // beta3. Versions print as value/100 with two decimals, so 5 is 0.05 and 1000 is 10.00, and a
    // zero beta is left out.
    for (const auto& c : cases) {
        EXPECT_EQ(ComposeConfirmation(Header(c.version, c.beta), VersionRecord(c.device), LANG_EN_US),
                  c.text);
    }
    // Only the wording changes with the language; the version numbers are formatted the same way.
    EXPECT_EQ(ComposeConfirmation(Header(215, 0), VersionRecord(210), LANG_ZH_CN),
              "升级新固件 2.15 当前版本为 2.10\n");
}

TEST(Confirmation, VersionsAreWhatPrintfGivesInTheCLocale) {
    // Every version the header can hold, as "%.02f" gives it in the C locale.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        char expected[32];
        // The reference uses the same division and format, so VersionNumber must round exactly as
        // printf does, with 65535 giving 655.35.
        std::snprintf(expected, sizeof expected, "%.02f", v / 100.0);
        ASSERT_EQ(VersionNumber(v), expected) << v;
    }
    // And at the top of the argument's range, where a double has the fewest digits to spare.
    for (const uint32_t v : {0xFFFFFFFFu, 0xFFFFFFFFu - 50, 0x80000000u, 4294967201u}) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.02f", v / 100.0);
        EXPECT_EQ(VersionNumber(v), expected) << v;
    }
}

TEST(Confirmation, VersionsAreTheSameUnderACommaDecimalLocale) {
    test::CommaDecimalLocale comma;
#ifdef _WIN32
    // On Windows, a C runtime without the locale skips the test; elsewhere the assertion below
    // fails instead and reports Missing()'s text.
    if (!comma.Active()) {
        GTEST_SKIP() << "this C runtime has no German locale";
    }
#endif
    ASSERT_TRUE(comma.Active()) << test::CommaDecimalLocale::Missing();
    char printf215[16];
    std::snprintf(printf215, sizeof printf215, "%.02f", 2.15);
    // Proves the comma locale is really in force before showing that the version text still uses a
    // point.
    ASSERT_STREQ(printf215, "2,15") << "the locale is not in force";
    EXPECT_EQ(ComposeConfirmation(Header(215, 4), VersionRecord((3u << 16) | 210), LANG_EN_US),
              "New firmware 2.15 beta4 and current is 2.10 beta3\n");
    EXPECT_EQ(VersionNumber(65535), "655.35");
}

class SelectionTest : public ::testing::Test {
  protected:
    Selection Select(UpdateView& v) {
        // Fixes the expected firmware type 0x600A, the device version 210 and English for every
        // selection.
        return SelectFirmware(v, 0x600A, VersionRecord(210), [] { return LANG_EN_US; });
    }

    test::TempDir dir;
    test::RecordingView view;
};

TEST_F(SelectionTest, ConfirmedFileIsChosen) {
    view.fileToChoose = dir.Write("fw.dat", test::MakeFirmware({.version = 216, .bodyLength = 50}));
    const Selection s = Select(view);
    ASSERT_TRUE(s.chosen);
    ASSERT_TRUE(s.image);
    EXPECT_FALSE(s.refused);
    EXPECT_EQ(s.image->path(), *view.fileToChoose);
    EXPECT_EQ(s.image->header().version, 216);
    EXPECT_EQ(view.filterAsked(), "File type(*.dat)|*.dat||");
    EXPECT_EQ(view.folderAsked(), std::filesystem::current_path().string());
    ASSERT_EQ(view.confirmations().size(), 1u);
    EXPECT_EQ(view.confirmations()[0].text, "New firmware 2.16 and current is 2.10\n");
    EXPECT_EQ(view.confirmations()[0].caption, "Vorlix Update v2.15");
}

TEST_F(SelectionTest, WrongTypeIsRefusedOnAll32Bits) {
    // 0x0001600A and 0x8000600A share their low 16 bits with 0x600A, so they are refused only if
    // the whole 32-bit type is compared.
    for (uint32_t type : {0x6009u, 0x0001600Au, 0x8000600Au}) {
        // Each case gets a fresh view, so its message count starts at zero.
        test::RecordingView v;
        v.fileToChoose = dir.Write("fw.dat", test::MakeFirmware({.type = type}));
        const Selection s = Select(v);
        EXPECT_FALSE(s.chosen) << std::hex << type;
        ASSERT_EQ(v.messages().size(), 1u);
        EXPECT_EQ(v.messages()[0].text, "The firmware type is error!\n");
        EXPECT_EQ(v.messages()[0].caption, "Vorlix Update v2.15");
        EXPECT_TRUE(v.confirmations().empty());
    }
}

// The rest of the rules come after the confirmation: a file that breaks one is chosen all the same, and
// comes with the rule for the update to tell.
TEST_F(SelectionTest, ConfirmedFileIsJudgedByTheRestOfTheRules) {
    // The header claims a 1000-byte body but the file holds only 500, so the body runs past the
    // file's end.
    FirmwareSpec truncated{.bodyLength = 1000};
    truncated.bodyBytesInFile = 500;
    view.fileToChoose = dir.Write("fw.dat", test::MakeFirmware(truncated));
    const Selection s = Select(view);
    ASSERT_TRUE(s.chosen);
    EXPECT_FALSE(s.image);
    ASSERT_TRUE(s.refused);
    EXPECT_EQ(s.refused->rule, ImageRule::BodyInsideFile);
    EXPECT_EQ(view.confirmations().size(), 1u);
    EXPECT_TRUE(view.messages().empty());

    // The empty body is left to the update.
    test::RecordingView v;
    v.fileToChoose = dir.Write("empty.dat", test::MakeFirmware({.bodyLength = 0}));
    const Selection empty = Select(v);
    ASSERT_TRUE(empty.image);
    EXPECT_TRUE(empty.image->EmptyBody());
}

TEST_F(SelectionTest, CancelsEndQuietly) {
    // The file dialog cancelled.
    Selection s = Select(view);
    EXPECT_FALSE(s.chosen);
    EXPECT_TRUE(view.messages().empty());

    // The confirmation cancelled: one line to the debug output.
    view.fileToChoose = dir.Write("fw.dat", test::MakeFirmware({}));
    view.confirm = false;
    s = Select(view);
    EXPECT_FALSE(s.chosen);
    EXPECT_EQ(view.debugLines(), std::vector<std::string>{"MessageBox == IDCANCEL\n"});

    // A file that cannot be opened: no message, a reason for the log.
    view.fileToChoose = (dir.path() / "missing.dat").string();
    s = Select(view);
    EXPECT_FALSE(s.chosen);
    EXPECT_TRUE(view.messages().empty());
    EXPECT_NE(s.failure.reason.find("missing.dat"), std::string::npos);
}

}  // namespace
}  // namespace vorlix
