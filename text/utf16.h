#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// Windows hands out device paths in UTF-16; the rest of the program keeps paths in UTF-8. Malformed input
// (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD rather than an error: a path that does not
// survive the round trip simply fails to open.
std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);

}  // namespace vorlix
