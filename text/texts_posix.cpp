// The texts where the string table is compiled into the program, and the UI language comes from the locale
// variables.
#include "res/udev_rule.h"
#include "text/texts.h"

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

}  // namespace

uint16_t SystemUiLanguage() {
    return LanguageFromLocaleVariables();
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
