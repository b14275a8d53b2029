// The installer's PATH edit: what goes in comes out again exactly, whatever the value looked like before.
#include "installer/path_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix::installer {
namespace {

const std::wstring kFolder = L"C:\\Users\\Test User\\AppData\\Local\\Programs\\Vorlix Update";

// A PATH of about this many characters, made of plausible folders.
std::wstring PathOf(std::size_t chars) {
    std::wstring value;
    for (int i = 0; value.size() < chars; ++i) {
        if (!value.empty()) {
            value += L';';
        }
        value += L"C:\\Tools\\folder" + std::to_wstring(i);
    }
    return value.substr(0, chars);
}

TEST(PathEntry, AddThenRemoveGivesBackTheValueExactly) {
    const std::wstring cases[] = {
        L"",
        L";",
        L"C:\\bin",
        L"C:\\bin;",
        L"C:\\bin;;D:\\x;",
        L"%USERPROFILE%\\bin;%SystemRoot%",
        // The folder already there under the user's own spelling is left to HasEntry; the removal takes the
        // exact text that was added, the last one.
        L"C:\\下载\\工具;C:\\bin",
        PathOf(960),
        PathOf(1000),
        PathOf(1100),
        PathOf(4000),
        PathOf(16000),
        PathOf(16000) + L";",
    };
    for (const std::wstring& before : cases) {
        SCOPED_TRACE(before.substr(0, 40));
        const auto added = WithEntry(before, kFolder);
        ASSERT_TRUE(added);
        EXPECT_TRUE(HasEntry(*added, kFolder));
        EXPECT_EQ(added->substr(0, before.size()), before) << "the user's entries stay first, unchanged";
        const auto removed = WithoutEntry(*added, kFolder);
        ASSERT_TRUE(removed);
        EXPECT_EQ(*removed, before);
    }
}

TEST(PathEntry, AddsOneEntryWithOneSeparator) {
    EXPECT_EQ(WithEntry(L"", L"D:\\v"), L"D:\\v");
    EXPECT_EQ(WithEntry(L"C:\\bin", L"D:\\v"), L"C:\\bin;D:\\v");
    EXPECT_EQ(WithEntry(L"C:\\bin;", L"D:\\v"), L"C:\\bin;D:\\v;");
}

TEST(PathEntry, EntriesThatNameTheFolder) {
    EXPECT_TRUE(HasEntry(L"a;" + kFolder + L";b", kFolder));
    EXPECT_TRUE(HasEntry(L"a;c:\\users\\test user\\appdata\\local\\programs\\vorlix update\\", kFolder));
    EXPECT_FALSE(HasEntry(L"a;" + kFolder + L"2", kFolder));
    EXPECT_FALSE(HasEntry(L"a;\"" + kFolder + L"\"", kFolder)) << "a quoted entry is another text";
    EXPECT_FALSE(HasEntry(L"", kFolder));
    EXPECT_FALSE(SameFolder(L"", L""));
}

TEST(PathEntry, RemovesOnlyItsOwnEntry) {
    // Entries after it, added later by the user or another installer, stay.
    EXPECT_EQ(WithoutEntry(L"C:\\bin;D:\\v;E:\\later", L"D:\\v"), L"C:\\bin;E:\\later");
    EXPECT_EQ(WithoutEntry(L"D:\\v;E:\\later", L"D:\\v"), L"E:\\later");
    // The last of two: the first was the user's own.
    EXPECT_EQ(WithoutEntry(L"D:\\v;C:\\bin;D:\\v", L"D:\\v"), L"D:\\v;C:\\bin");
    // A differently spelled entry is not the one that was added; nothing to remove.
    EXPECT_FALSE(WithoutEntry(L"C:\\bin;d:\\V", L"D:\\v"));
    EXPECT_FALSE(WithoutEntry(L"C:\\bin;D:\\v2", L"D:\\v"));
    EXPECT_FALSE(WithoutEntry(L"", L"D:\\v"));
}

TEST(PathEntry, RefusesWhatTheEnvironmentCannotHold) {
    const std::wstring full = PathOf(kMaxPathChars - kFolder.size() - 1);
    EXPECT_TRUE(WithEntry(full, kFolder));
    EXPECT_FALSE(WithEntry(full + L"x", kFolder));
}

}  // namespace
}  // namespace vorlix::installer
