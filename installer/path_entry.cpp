/*
 * Splits a PATH value into its ';'-separated entries and adds or takes out one folder at the end,
 * so that removing restores the earlier text exactly. HasEntry compares loosely through
 * SameFolder. WithoutEntry takes out only an entry whose text equals the folder exactly, as
 * WithEntry wrote it.
 */
#include "installer/path_entry.h"

#include <vector>

namespace vorlix::installer {

namespace {

wchar_t FoldAscii(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

std::wstring_view WithoutTrailingBackslash(std::wstring_view s) {
    // A lone backslash is kept, so "\" does not become an empty string, which SameFolder would
    // reject.
    if (s.size() > 1 && s.back() == L'\\') {
        s.remove_suffix(1);
    }
    return s;
}

struct Entry {
    std::size_t begin;
    std::size_t end;
};

// Every separator ends an entry, so empty entries are kept: "A;;B" gives three, "A;" gives "A" and
// an empty one, and "" gives one empty entry.
std::vector<Entry> Entries(std::wstring_view value) {
    std::vector<Entry> entries;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == L';') {
            entries.push_back({begin, i});
            begin = i + 1;
        }
    }
    return entries;
}

}  // namespace

bool SameFolder(std::wstring_view entry, std::wstring_view folder) {
    entry = WithoutTrailingBackslash(entry);
    folder = WithoutTrailingBackslash(folder);
    // An empty folder never matches, and this also keeps empty entries from matching.
    if (entry.size() != folder.size() || folder.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (FoldAscii(entry[i]) != FoldAscii(folder[i])) {
            return false;
        }
    }
    return true;
}

bool HasEntry(std::wstring_view value, std::wstring_view folder) {
    for (const Entry& e : Entries(value)) {
        if (SameFolder(value.substr(e.begin, e.end - e.begin), folder)) {
            return true;
        }
    }
    return false;
}

std::optional<std::wstring> WithEntry(std::wstring_view value, std::wstring_view folder) {
    std::wstring result(value);
    if (value.empty()) {
        result = folder;
    } else if (value.back() == L';') {
        result.append(folder).push_back(L';');
    } else {
        result.append(L";").append(folder);
    }
    if (result.size() > kMaxPathChars) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::wstring> WithoutEntry(std::wstring_view value, std::wstring_view folder) {
    const std::vector<Entry> entries = Entries(value);
    // Scanning from the last entry takes out the most recent addition when the folder appears more
    // than once.
    for (std::size_t k = entries.size(); k-- > 0;) {
        const Entry e = entries[k];
        if (value.substr(e.begin, e.end - e.begin) != folder) {
            continue;
        }
        std::wstring result(value);
        // Take "A;" with "D" added as "A;D;": the entries are "A" (0-1), "D" (2-3) and an empty
        // one. D begins at 2, so two characters from index 1 go, and "A;" is back.
        if (e.begin > 0) {
            // ";FOLDER", or "FOLDER;" where the value ended in ';' before: the separator before it goes.
            result.erase(e.begin - 1, e.end - e.begin + 1);
        } else if (e.end < value.size()) {
            // The first entry of a longer value (the user's own, or a value that was empty before).
            result.erase(0, e.end + 1);
        } else {
            result.clear();
        }
        return result;
    }
    return std::nullopt;
}

}  // namespace vorlix::installer
