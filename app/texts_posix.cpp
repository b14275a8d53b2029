// The texts where the string table is compiled into the program, and the UI language comes from the locale
// variables.
#include <cstdlib>

#include "app/texts.h"

namespace vorlix {

namespace {

struct StringEntry {
    unsigned id;
    const char* text;
};

constexpr StringEntry kStringTable[] = {
#define STRING_ENTRY(id, text) {id, text},
#include "res/string_table.inc"
#undef STRING_ENTRY
};

std::string_view FirstSet(const char* name, bool firstOfList) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        return {};
    }
    std::string_view v(value);
    if (firstOfList) {
        v = v.substr(0, v.find(':'));
    }
    return v;
}

}  // namespace

uint16_t SystemUiLanguage() {
    for (auto [name, list] : {std::pair{"LANGUAGE", true}, std::pair{"LC_ALL", false},
                              std::pair{"LC_MESSAGES", false}, std::pair{"LANG", false}}) {
        const std::string_view v = FirstSet(name, list);
        if (!v.empty()) {
            return LanguageFromLocaleName(v);
        }
    }
    return LANG_EN_US;
}

std::string LoadString(unsigned id) {
    for (const auto& e : kStringTable) {
        if (e.id == id) {
            return e.text;
        }
    }
    return {};
}

}  // namespace vorlix
