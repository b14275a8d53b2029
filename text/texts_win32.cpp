// The texts on Windows: the string table is the module's STRINGTABLE resource (res/string_table.rc, built
// from the same source as every other build's table), and the UI language is the user's setting.
#include <windows.h>

#include "text/texts.h"
#include "text/utf16.h"

namespace vorlix {

uint16_t SystemUiLanguage() {
    return ::GetUserDefaultUILanguage();
}

std::string LoadString(unsigned id) {
    // With a length of 0 the system hands out a pointer into the resource itself, which is not terminated.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) {
        return {};
    }
    return Utf8FromWide(std::wstring_view(text, static_cast<size_t>(length)));
}

}  // namespace vorlix
