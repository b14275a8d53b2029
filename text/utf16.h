#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// Windows hands out device paths in UTF-16; the rest of the program keeps paths in UTF-8. Malformed input
// (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD rather than an error: a path that does not
// survive the round trip simply fails to open.
std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);

#ifdef _WIN32
// The one bridge to the system's wide strings (argv, paths, window texts, messages), which are UTF-16 on
// Windows: every Windows file converts through these.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline std::string Utf8FromWide(std::wstring_view text) {
    return Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
inline std::wstring WideFromUtf8(std::string_view text) {
    const std::u16string utf16 = Utf16FromUtf8(text);
    return std::wstring(utf16.begin(), utf16.end());
}
#endif

}  // namespace vorlix
