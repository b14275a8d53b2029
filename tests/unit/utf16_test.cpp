/*
 * Checks UTF-8 and UTF-16 conversion in both directions. Well-formed text survives a round trip:
 * an empty string, an ASCII device path, and characters that take two, three and four UTF-8 bytes.
 * Malformed input is not rejected; it becomes U+FFFD.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(Utf16, RoundTripsPathsWithCharactersOfEveryLength) {
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {uR"(\\?\hid#vid_1d7a&pid_3109)", R"(\\?\hid#vid_1d7a&pid_3109)"},
        {u"C:\\Fw\\\u00e9t\u00e9.dat", "C:\\Fw\\\xc3\xa9t\xc3\xa9.dat"},
        {u"\u56fa\u4ef6", "\xe5\x9b\xba\xe4\xbb\xb6"},
        {u"\U0001F3AE", "\xf0\x9f\x8e\xae"},  // a surrogate pair
    };
    // Each case is converted both ways, so every pair must be an exact inverse.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
        EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
    }
}

// One replacement per bad unit: a lone surrogate gives one, and a lone high surrogate at the end
// still gives one. A truncated three-byte sequence gives two, an overlong form two, and an encoded
// surrogate three, one for each byte.
TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(Utf8FromUtf16(std::u16string{u'a', char16_t{0xD83C}}),
              "a\xef\xbf\xbd");  // high surrogate alone
    EXPECT_EQ(Utf8FromUtf16(std::u16string{char16_t{0xDF2E}, u'b'}),
              "\xef\xbf\xbd"
              "b");  // low surrogate alone
    EXPECT_EQ(Utf16FromUtf8("a\xff"
                            "b"),
              u"a\uFFFDb");                                           // not a lead byte
    EXPECT_EQ(Utf16FromUtf8("\xe5\x9b"), u"\uFFFD\uFFFD");            // cut short
    EXPECT_EQ(Utf16FromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD");            // overlong '/'
    EXPECT_EQ(Utf16FromUtf8("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

}  // namespace
}  // namespace vorlix
