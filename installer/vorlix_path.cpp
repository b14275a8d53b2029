// vorlix-path.exe: the installer's edit of the user's PATH. It adds or removes exactly one entry of
// HKCU\Environment\Path through the registry API, whatever the value's length, keeps the value's type (REG_SZ
// or REG_EXPAND_SZ), tells running programs that the environment changed, and leaves a value it cannot handle
// as it is. The installer runs it from its temporary folder and reads the outcome from the exit code.
//
//   vorlix-path.exe add FOLDER
//   vorlix-path.exe remove FOLDER [--delete-if-empty]
//
// Exit codes: 0 done; 1 nothing to do (add: an entry already names the folder; remove: none is the folder);
// 2 refused (a value of another type, one that would exceed the environment's limit, or text it cannot read
// back exactly), nothing written; 3 the registry refused to open or write the key; 4 (add) done, the value
// was created; 64 wrong arguments.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "installer/path_entry.h"

namespace {

using vorlix::installer::HasEntry;
using vorlix::installer::WithEntry;
using vorlix::installer::WithoutEntry;

enum Exit : int { kDone = 0, kNothing = 1, kRefused = 2, kRegistry = 3, kCreated = 4, kUsage = 64 };

// The value as it is stored: its type, its text up to the first NUL, and what follows that NUL (normally
// the terminator alone), written back unchanged so that an edit touches only the text.
struct PathValue {
    DWORD type = REG_EXPAND_SZ;
    bool exists = false;
    std::wstring text;
    std::vector<BYTE> tail;
};

// Fills the value, or says why it cannot be edited.
Exit ReadPath(HKEY key, PathValue& out) {
    DWORD size = 0;
    LSTATUS status = ERROR_MORE_DATA;
    std::vector<BYTE> data;
    // The value may grow between the size query and the read; a few rounds, then give up.
    for (int round = 0; round < 4 && status == ERROR_MORE_DATA; ++round) {
        status = RegQueryValueExW(key, L"Path", nullptr, &out.type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND) {
            out = {};
            return kDone;
        }
        if (status != ERROR_SUCCESS) {
            return kRegistry;
        }
        data.resize(size);
        status = RegQueryValueExW(key, L"Path", nullptr, &out.type, data.data(), &size);
    }
    if (status != ERROR_SUCCESS) {
        return kRegistry;
    }
    data.resize(size);
    if ((out.type != REG_SZ && out.type != REG_EXPAND_SZ) || size % sizeof(wchar_t) != 0) {
        return kRefused;
    }
    const std::size_t chars = size / sizeof(wchar_t);
    std::wstring all(chars, L'\0');
    std::memcpy(all.data(), data.data(), size);
    const std::size_t end = all.find(L'\0');
    out.exists = true;
    out.text = all.substr(0, end == std::wstring::npos ? chars : end);
    if (end == std::wstring::npos) {
        // No terminator: one is written, as every program that reads the value expects.
        out.tail = {0, 0};
        return kDone;
    }
    // Text after a NUL would be lost to every reader of the value; such a value is not this program's to
    // edit.
    for (std::size_t i = end; i < chars; ++i) {
        if (all[i] != L'\0') {
            return kRefused;
        }
    }
    out.tail.assign(data.begin() + static_cast<std::ptrdiff_t>(end * sizeof(wchar_t)), data.end());
    return kDone;
}

Exit WritePath(HKEY key, const PathValue& value) {
    std::vector<BYTE> data(value.text.size() * sizeof(wchar_t));
    std::memcpy(data.data(), value.text.data(), data.size());
    data.insert(data.end(), value.tail.begin(), value.tail.end());
    const LSTATUS status =
        RegSetValueExW(key, L"Path", 0, value.type, data.data(), static_cast<DWORD>(data.size()));
    return status == ERROR_SUCCESS ? kDone : kRegistry;
}

// Explorer and the other running programs read the environment again; a bounded wait for any that hang.
void AnnounceChange() {
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
}

Exit Add(HKEY key, const std::wstring& folder) {
    PathValue value;
    if (const Exit read = ReadPath(key, value); read != kDone) {
        return read;
    }
    if (HasEntry(value.text, folder)) {
        return kNothing;
    }
    const std::optional<std::wstring> added = WithEntry(value.text, folder);
    if (!added) {
        return kRefused;
    }
    const bool created = !value.exists;
    if (created) {
        value.tail = {0, 0};
    }
    value.text = *added;
    if (const Exit written = WritePath(key, value); written != kDone) {
        return written;
    }
    AnnounceChange();
    return created ? kCreated : kDone;
}

Exit Remove(HKEY key, const std::wstring& folder, bool deleteIfEmpty) {
    PathValue value;
    if (const Exit read = ReadPath(key, value); read != kDone) {
        return read;
    }
    if (!value.exists) {
        return kNothing;
    }
    const std::optional<std::wstring> removed = WithoutEntry(value.text, folder);
    if (!removed) {
        return kNothing;
    }
    if (removed->empty() && deleteIfEmpty) {
        if (RegDeleteValueW(key, L"Path") != ERROR_SUCCESS) {
            return kRegistry;
        }
    } else {
        value.text = *removed;
        if (const Exit written = WritePath(key, value); written != kDone) {
            return written;
        }
    }
    AnnounceChange();
    return kDone;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3 || argc > 4) {
        return kUsage;
    }
    const std::wstring command = argv[1];
    const std::wstring folder = argv[2];
    const bool deleteIfEmpty = argc == 4 && std::wstring(argv[3]) == L"--delete-if-empty";
    LocalFree(argv);
    if (folder.empty() || folder.find(L';') != std::wstring::npos || (argc == 4 && !deleteIfEmpty) ||
        (command != L"add" && command != L"remove") || (command == L"add" && argc == 4)) {
        return kUsage;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return kRegistry;
    }
    const Exit result = command == L"add" ? Add(key, folder) : Remove(key, folder, deleteIfEmpty);
    RegCloseKey(key);
    return result;
}
