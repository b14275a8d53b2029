#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vorlix::installer {

// One folder added to, and taken out of, a PATH value as the registry holds it, without touching anything
// else in it: taking out what was added gives back the value as it was, character for character.
//
// Adding appends ";FOLDER" (or "FOLDER;" after a value that ends in ';', and just "FOLDER" to an empty
// value); removing takes out the last entry equal to FOLDER with the separator it was added with.

// The longest value a process environment can hold: 32767 characters with the terminator.
inline constexpr std::size_t kMaxPathChars = 32766;

// Whether an entry names this folder: ASCII letters compared without case, and one trailing backslash on
// either side ignored. Entries that differ in any other way are other folders to this code.
bool SameFolder(std::wstring_view entry, std::wstring_view folder);

// Whether one of the value's entries names the folder.
bool HasEntry(std::wstring_view value, std::wstring_view folder);

// The value with the folder added at the end, or nothing when the result would be longer than kMaxPathChars.
std::optional<std::wstring> WithEntry(std::wstring_view value, std::wstring_view folder);

// The value without the last entry that names the folder (the exact text WithEntry added), or nothing when no
// entry does.
std::optional<std::wstring> WithoutEntry(std::wstring_view value, std::wstring_view folder);

}  // namespace vorlix::installer
