/*
 * Maps POSIX locale names and locale variables to Windows language identifiers, and picks a
 * language's string table block. Chinese (PRC) texts sit at IDS_BASE_ZH plus the index; every
 * other language's sit at IDS_BASE_EN plus it.
 */
#include "text/texts.h"

#include <cstdlib>
#include <utility>

namespace vorlix {

namespace {

std::string_view FirstSet(const char* name, bool firstOfList) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        return {};
    }
    std::string_view v(value);
    if (firstOfList) {
        // LANGUAGE is a colon-separated list, and only its first entry counts, so "zh_CN:en" gives
        // "zh_CN". A leading colon gives an empty view, so the search moves on to LC_ALL.
        v = v.substr(0, v.find(':'));
    }
    return v;
}

}  // namespace

uint16_t LanguageFromLocaleName(std::string_view locale) {
    // Strip the codeset and modifier: zh_CN.UTF-8@pinyin -> zh_CN.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "zh_CN") {
        return LANG_ZH_CN;
    }
    if (locale == "zh_TW") {
        return LANG_ZH_TW;
    }
    if (locale == "zh_HK") {
        return LANG_ZH_HK;
    }
    return LANG_EN_US;
}

uint16_t LanguageFromLocaleVariables() {
    for (auto [name, list] : {std::pair{"LANGUAGE", true}, std::pair{"LC_ALL", false},
                              std::pair{"LC_MESSAGES", false}, std::pair{"LANG", false}}) {
        const std::string_view v = FirstSet(name, list);
        if (!v.empty()) {
            return LanguageFromLocaleName(v);
        }
    }
    return LANG_EN_US;
}

std::string LoadText(unsigned index, uint16_t language) {
    // Example: TXT_TITLE (6) loads ID 135 in Chinese (PRC) and ID 244 in every other language.
    const unsigned base = language == LANG_ZH_CN ? IDS_BASE_ZH : IDS_BASE_EN;
    return LoadString(base + index);
}

bool ShowsProductNote(uint16_t language) {
    return language != LANG_ZH_CN;
}

}  // namespace vorlix
