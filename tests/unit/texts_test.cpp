/*
 * Checks how a UI language is picked and how texts are looked up in the two string blocks. Locale
 * names map to a language code, and on non-Windows systems the locale environment variables are
 * read in a fixed precedence on every call. Each text index resolves to a Chinese and an English
 * string, both as a raw id (block base plus index) and through the language-aware LoadText.
 * LocaleGuard sets the variables before each query in the second test.
 */
#include "text/texts.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/locale_guard.h"

namespace vorlix {
namespace {

using test::LocaleGuard;

// In these cases only the China, Taiwan and Hong Kong Chinese locales get their own code. The
// codeset and the @modifier are ignored, so "zh_CN.GB2312@x" still maps to LANG_ZH_CN. Every other
// name, including a bare "zh" and "C", falls back to LANG_EN_US.
TEST(Language, LocaleNamesMapToUiLanguages) {
    struct Case {
        const char* locale;
        uint16_t lang;
    } cases[] = {{"zh_CN.UTF-8", LANG_ZH_CN}, {"zh_CN", LANG_ZH_CN},       {"zh_CN.GB2312@x", LANG_ZH_CN},
                 {"zh_TW.UTF-8", LANG_ZH_TW}, {"zh_HK.UTF-8", LANG_ZH_HK}, {"en_US.UTF-8", LANG_EN_US},
                 {"de_DE.UTF-8", LANG_EN_US}, {"C", LANG_EN_US},           {"zh", LANG_EN_US}};
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageFromLocaleName(c.locale), c.lang) << c.locale;
    }
}

#ifndef _WIN32
// Windows asks the system instead (win32_resources_test).
TEST(Language, VariablesAreAskedInOrderAtEveryCall) {
    LocaleGuard guard;
    // With only LANG set, LANG decides.
    guard.Set({.language = "", .lcAll = "", .lcMessages = "", .lang = "zh_CN.UTF-8"});
    EXPECT_EQ(SystemUiLanguage(), LANG_ZH_CN);
    // LC_MESSAGES outranks LANG, and since en_GB is not a Chinese locale the result is English.
    // The value changes right after Set, so the language is worked out again on each call rather
    // than cached.
    guard.Set({.language = "", .lcAll = "", .lcMessages = "en_GB.UTF-8", .lang = "zh_CN.UTF-8"});
    EXPECT_EQ(SystemUiLanguage(), LANG_EN_US);
    // LC_ALL outranks LC_MESSAGES.
    guard.Set({.language = "", .lcAll = "zh_CN.UTF-8", .lcMessages = "en_GB.UTF-8", .lang = ""});
    EXPECT_EQ(SystemUiLanguage(), LANG_ZH_CN);
    // LANGUAGE outranks LC_ALL, and of its colon-separated list only the first entry counts.
    guard.Set({.language = "en_US:zh_CN", .lcAll = "zh_CN.UTF-8", .lcMessages = "", .lang = ""});
    EXPECT_EQ(SystemUiLanguage(), LANG_EN_US) << "the first entry of LANGUAGE wins";
    // With every variable empty the fallback is English.
    guard.Set({.language = "", .lcAll = "", .lcMessages = "", .lang = ""});
    EXPECT_EQ(SystemUiLanguage(), LANG_EN_US);
}
#endif

// Each index is read raw from both blocks and through LoadText for three languages. Only
// LANG_ZH_CN selects the Chinese block here; LANG_ZH_TW reads the English one.
TEST(Texts, BothBlocks) {
    struct Case {
        unsigned index;
        const char* zh;
        const char* en;
    } cases[] = {
        {TXT_FILE_TYPE, "文件类型中显示的内容", "File type"},
        {TXT_UPGRADED, "升级成功。", "Firmware upgraded!"},
        {TXT_NEW_FIRMWARE, "升级新固件", "New firmware"},
        {TXT_TITLE, "Vorlix Update v2.15", "Vorlix Update v2.15"},
        {TXT_USB_UPDATE, "USB 升级", "USB Update"},
        {TXT_INSTRUCTIONS, "1. 插入接收器。 \r\n\r\n2. 点击 USB 升级按钮，选择固件文件(.dat)升级。",
         "1. Make Receiver connect with PC.\r\n\r\n2. Click \"USB Update\" button and select firmware file."},
        {TXT_CURRENT_IS, "当前版本为", "and current is"},
        {TXT_CLOSE_DURING_RUN,
         "正在升级固件。要停止升级并关闭吗？\n\n接收器将停留在升级模式，下次启动时会再次提供升级。",
         "An update is running. Stop it and close?\n\n"
         "The receiver stays in boot mode; the next start offers the update again."},
        {TXT_OK, "确定", "OK"},
        {TXT_CANCEL, "取消", "Cancel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadString(IDS_BASE_ZH + c.index), c.zh);
        EXPECT_EQ(LoadString(IDS_BASE_EN + c.index), c.en);
        EXPECT_EQ(LoadText(c.index, LANG_ZH_CN), c.zh);
        EXPECT_EQ(LoadText(c.index, LANG_ZH_TW), c.en) << "Chinese (Taiwan) gets English";
        EXPECT_EQ(LoadText(c.index, LANG_EN_US), c.en);
    }
    // Ties each block's title lookup to a fixed resource id, so the block bases cannot drift
    // without this failing.
    EXPECT_EQ(LoadString(IDS_BASE_ZH + TXT_TITLE), LoadString(135));
    EXPECT_EQ(LoadString(IDS_BASE_EN + TXT_TITLE), LoadString(244));
}

// Indices 0 and 7 have no English entry and 13 has no Chinese one; a missing entry comes back as
// an empty string, not an error. The product note is shown for English but not for simplified
// Chinese.
TEST(Texts, MissingEntriesAreEmptyAndTheNoteFollowsTheLanguage) {
    EXPECT_EQ(LoadText(0, LANG_EN_US), "");
    EXPECT_EQ(LoadText(7, LANG_EN_US), "");
    EXPECT_TRUE(ShowsProductNote(LANG_EN_US));
    EXPECT_EQ(LoadText(13, LANG_ZH_CN), "");
    EXPECT_FALSE(ShowsProductNote(LANG_ZH_CN));
}

}  // namespace
}  // namespace vorlix
