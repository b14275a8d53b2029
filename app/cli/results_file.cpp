/*
 * Writes one row per station result to a CSV or JSON Lines file that several stations may share.
 * Judge checks a path before use by its extension, by its kind and by whether it is one of the
 * run's other files. Open opens it for appending and, for CSV, writes the header into an empty
 * file. Append serialises a record and adds it under an exclusive lock on the whole file. The
 * system calls sit behind one set of helpers with a Windows and a POSIX form. RecordJson fixes the
 * columns, and both the CSV header and the rows are walked from it in that order.
 */
#include "app/cli/results_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/utc_time.h"
#include "base/utf8_path.h"
#include "firmware/version_text.h"
#ifdef _WIN32
#include <windows.h>

#include "text/utf16.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorlix::cli {

namespace {

// Only ASCII capitals are lowered, byte by byte, so multi-byte UTF-8 text passes through
// unchanged.
std::string Lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

nlohmann::ordered_json VersionJson(const std::optional<uint32_t>& record) {
    // An unknown version becomes JSON null, which Cell turns into an empty CSV field.
    return record ? nlohmann::ordered_json(VersionRecord(*record).Number()) : nlohmann::ordered_json();
}

nlohmann::ordered_json BetaJson(const std::optional<uint32_t>& record) {
    return record ? nlohmann::ordered_json(VersionRecord(*record).Beta()) : nlohmann::ordered_json();
}

// A CSV field, quoted when it holds a separator, a quote or a line end (RFC 4180).
std::string Field(const std::string& text) {
    // A field is quoted and each quote inside it doubled: say "hi" becomes "say ""hi""" in quotes.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

std::string Cell(const nlohmann::ordered_json& j) {
    if (j.is_null()) {
        return {};
    }
    // Strings are written bare and other values as JSON text: the number 3 gives 3, and true gives
    // true.
    return j.is_string() ? j.get<std::string>() : j.dump();
}

}  // namespace

nlohmann::ordered_json RecordJson(const StationRecord& record) {
    char seconds[32];
    // The time is rounded to milliseconds by printing it and reading it back, so 1.23456 is stored
    // as 1.235.
    std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
    return {{"time", record.utc},
            {"port", record.port},
            {"node", record.node},
            {"result", ResultWord(record.result)},
            {"exit_code", record.exitCode},
            {"old_version", VersionJson(record.oldVersion)},
            {"old_beta", BetaJson(record.oldVersion)},
            {"new_version", VersionJson(record.newVersion)},
            {"new_beta", BetaJson(record.newVersion)},
            {"sha256", record.sha256},
            {"seconds", std::strtod(seconds, nullptr)},
            {"reason", record.reason},
            // Appended after the fields of the first files, so that their readers go on reading by column.
            {"serial", record.serial},
            {"file_version", record.fileVersion}};
}

std::string RecordCsvHeader() {
    std::string line;
    // The header comes from an empty record's keys, so it keeps RecordJson's columns and their
    // order.
    const nlohmann::ordered_json fields = RecordJson({});
    for (const auto& [key, value] : fields.items()) {
        if (!line.empty()) {
            line += ',';
        }
        line += key;
    }
    return line;
}

std::string RecordCsv(const StationRecord& record) {
    std::string line;
    bool first = true;
    const nlohmann::ordered_json fields = RecordJson(record);
    for (const auto& [key, value] : fields.items()) {
        if (!first) {
            line += ',';
        }
        line += Field(Cell(value));
        first = false;
    }
    return line;
}

// The file itself, as the system has it: a handle open for appending, a lock on the whole file, its size,
// its last byte, a write, a cut back to a size, a sync. Each says why it failed, in words.
#ifdef _WIN32
struct ResultsFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
};

namespace {

std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW allocated the text itself, and it is freed with LocalFree once copied as
    // UTF-8.
    std::string said = text ? Utf8FromUtf16(reinterpret_cast<const char16_t*>(text)) : std::string();
    LocalFree(text);
    // Trailing line ends and a final full stop are stripped, so the text can sit inside a longer
    // message.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) {
        said.pop_back();
    }
    // With no system text, the number itself is given, such as "system error 32".
    return said.empty() ? "system error " + std::to_string(error) : Lowered(said);
}

std::unique_ptr<ResultsFile::Handle> OpenForAppend(const std::string& path, std::string& error) {
    auto h = std::make_unique<ResultsFile::Handle>();
    h->file =
        CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h->file == INVALID_HANDLE_VALUE) {
        error = SystemText(GetLastError());
        return nullptr;
    }
    return h;
}

bool IsRegular(const ResultsFile::Handle& h) {
    // A pipe, a console or a character device is not FILE_TYPE_DISK, and so it is refused.
    return GetFileType(h.file) == FILE_TYPE_DISK;
}

class FileLock {
  public:
    explicit FileLock(const ResultsFile::Handle& h) : m_h(h) {
        // Another station holds it for one append at most: a bounded wait.
        for (int tries = 0; tries < 1000 && !m_held; ++tries) {
            OVERLAPPED at{};
            // LOCKFILE_FAIL_IMMEDIATELY makes each try return at once, so the loop keeps its
            // bound. The MAXDWORD halves of the length cover the whole file.
            m_held = LockFileEx(m_h.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                MAXDWORD, &at);
            if (!m_held) {
                Sleep(10);
            }
        }
    }
    ~FileLock() {
        if (m_held) {
            OVERLAPPED at{};
            UnlockFileEx(m_h.file, 0, MAXDWORD, MAXDWORD, &at);
        }
    }
    bool Held() const { return m_held; }

  private:
    const ResultsFile::Handle& m_h;
    bool m_held = false;
};

std::optional<int64_t> Size(const ResultsFile::Handle& h) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(h.file, &size) ? std::optional<int64_t>(size.QuadPart) : std::nullopt;
}

std::optional<char> ByteAt(const ResultsFile::Handle& h, int64_t offset) {
    OVERLAPPED at{};
    // The 64-bit offset is split into its low and high halves for the OVERLAPPED read.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    char c = 0;
    DWORD read = 0;
    return ReadFile(h.file, &c, 1, &read, &at) && read == 1 ? std::optional<char>(c) : std::nullopt;
}

std::string WriteAt(const ResultsFile::Handle& h, int64_t offset, const std::string& text) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(h.file, text.data(), static_cast<DWORD>(text.size()), &written, &at)) {
        return SystemText(GetLastError());
    }
    // A short write without an error still counts as a failure, so the caller cuts the file back.
    return written == text.size() ? std::string() : "the line was written in part";
}

void CutTo(const ResultsFile::Handle& h, int64_t size) {
    LARGE_INTEGER to{};
    to.QuadPart = size;
    // The file is cut by moving its pointer to `size` and ending it there; a failure here is not
    // reported.
    if (SetFilePointerEx(h.file, to, nullptr, FILE_BEGIN)) {
        SetEndOfFile(h.file);
    }
}

std::string Sync(const ResultsFile::Handle& h) {
    return FlushFileBuffers(h.file) ? std::string() : SystemText(GetLastError());
}

}  // namespace
#else
struct ResultsFile::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

namespace {

std::string SystemText(int error) {
    // strerror's text is lowered so that it reads inside a longer message.
    return Lowered(std::strerror(error));
}

std::unique_ptr<ResultsFile::Handle> OpenForAppend(const std::string& path, std::string& error) {
    auto h = std::make_unique<ResultsFile::Handle>();
    // Never blocks: a FIFO made in place of the file since it was judged opens at once (or fails), and is
    // then refused as no regular file.
    h->fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (h->fd < 0) {
        error = SystemText(errno);
        return nullptr;
    }
    return h;
}

bool IsRegular(const ResultsFile::Handle& h) {
    struct stat st {};
    // fstat judges the handle that was opened rather than the path, which may have changed since
    // Judge.
    return fstat(h.fd, &st) == 0 && S_ISREG(st.st_mode);
}

class FileLock {
  public:
    explicit FileLock(const ResultsFile::Handle& h) : m_h(h) {
        // Another station holds it for one append at most: a bounded wait.
        for (int tries = 0; tries < 1000 && !m_held; ++tries) {
            // LOCK_NB makes each try return at once, so the loop can bound the wait.
            m_held = flock(m_h.fd, LOCK_EX | LOCK_NB) == 0;
            if (!m_held) {
                usleep(10'000);
            }
        }
    }
    ~FileLock() {
        if (m_held) {
            flock(m_h.fd, LOCK_UN);
        }
    }
    bool Held() const { return m_held; }

  private:
    const ResultsFile::Handle& m_h;
    bool m_held = false;
};

std::optional<int64_t> Size(const ResultsFile::Handle& h) {
    struct stat st {};
    return fstat(h.fd, &st) == 0 ? std::optional<int64_t>(st.st_size) : std::nullopt;
}

std::optional<char> ByteAt(const ResultsFile::Handle& h, int64_t offset) {
    char c = 0;
    // pread reads at the given offset without moving the file position.
    return pread(h.fd, &c, 1, offset) == 1 ? std::optional<char>(c) : std::nullopt;
}

// With O_APPEND every write goes to the end, which under the lock is `offset`.
std::string WriteAt(const ResultsFile::Handle& h, int64_t, const std::string& text) {
    size_t done = 0;
    // Partial writes are continued and EINTR is retried until the whole line is written.
    while (done < text.size()) {
        const ssize_t n = write(h.fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SystemText(errno);
        }
        // A write of zero bytes would loop forever, so it ends the write as partial.
        if (n == 0) {
            return "the line was written in part";
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

void CutTo(const ResultsFile::Handle& h, int64_t size) {
    if (ftruncate(h.fd, size) != 0) {
        // Nothing more to be done: the message says the row is missing, and the watch stops.
    }
}

std::string Sync(const ResultsFile::Handle& h) {
    // fdatasync pushes the row's data to storage before Append reports success.
    return fdatasync(h.fd) == 0 ? std::string() : SystemText(errno);
}

}  // namespace
#endif

Expected<ResultsFile::Target> ResultsFile::Judge(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& others) {
    using Result = Expected<Target>;
    const std::filesystem::path p = PathFromUtf8(path);
    // `name` is where the last path component begins, just after the last slash or backslash.
    const size_t name = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    const size_t dot = path.rfind('.');
    // The dot must fall within the last component: "runs.d/out" has no extension, while "RUNS.CSV"
    // counts as .csv.
    const std::string extension = dot != std::string::npos && dot > name ? Lowered(path.substr(dot)) : "";
    // Both .jsonl and .json choose JSON Lines.
    Target target{path, extension == ".jsonl" || extension == ".json"};
    if (!target.jsonLines && extension != ".csv") {
        return Result::Fail("its name must end in .csv (CSV) or .jsonl (JSON Lines)");
    }
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    // A missing path, or one whose status cannot be read, passes here. Open checks the kind again
    // on the opened handle.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return Result::Fail(
            "it is no regular file (a FIFO, a device, a terminal or a folder), whose rows could "
            "be lost; give the path of a file");
    }
    for (const auto& [other, what] : others) {
        std::error_code same;
        // equivalent fails for a path that does not exist yet, and that error counts as not the
        // same file.
        if (!other.empty() && std::filesystem::equivalent(p, PathFromUtf8(other), same) && !same) {
            return Result::Fail("it is " + what + " " + other + "; give the results another path");
        }
    }
    return target;
}

ResultsFile::ResultsFile(std::unique_ptr<Handle> handle, bool jsonLines)
    : m_handle(std::move(handle)), m_jsonLines(jsonLines) {}

ResultsFile::~ResultsFile() = default;

Expected<std::unique_ptr<ResultsFile>> ResultsFile::Open(const Target& target) {
    using Result = Expected<std::unique_ptr<ResultsFile>>;
    std::string error;
    auto handle = OpenForAppend(target.path, error);
    if (!handle) {
        return Result::Fail(error);
    }
    if (!IsRegular(*handle)) {
        return Result::Fail("it is no regular file (a FIFO, a device, a terminal), whose rows could be lost");
    }
    // The handle moves into the file object, which closes it when destroyed.
    std::unique_ptr<ResultsFile> file(new ResultsFile(std::move(handle), target.jsonLines));
    if (!target.jsonLines) {
        // The header once, into an empty file: two stations making one new file write one header.
        const FileLock lock(*file->m_handle);
        const auto size = Size(*file->m_handle);
        if (!lock.Held() || !size) {
            return Result::Fail("it cannot be locked or its size read");
        }
        if (*size == 0) {
            if (std::string failed = WriteAt(*file->m_handle, 0, RecordCsvHeader() + "\n"); !failed.empty()) {
                // A partly written header is cut away, leaving the file empty for the next open to
                // write it again.
                CutTo(*file->m_handle, 0);
                return Result::Fail("its header cannot be written: " + failed);
            }
        }
    }
    return file;
}

std::string ResultsFile::Append(const StationRecord& record) {
    // error_handler_t::replace puts U+FFFD in place of invalid UTF-8 instead of throwing, so a bad
    // string cannot stop the row.
    std::string line = m_jsonLines ? RecordJson(record).dump(-1, ' ', false,
                                                             nlohmann::ordered_json::error_handler_t::replace)
                                   : RecordCsv(record);
    line += '\n';
    // The size, the last byte and the write are all taken under one lock, so another station's row
    // cannot fall between them.
    const FileLock lock(*m_handle);
    if (!lock.Held()) {
        return "the file stayed locked by another program";
    }
    const auto size = Size(*m_handle);
    if (!size) {
        return "its size cannot be read";
    }
    // An unreadable last byte is taken as a line end, so nothing is put in front of the row.
    if (*size > 0 && ByteAt(*m_handle, *size - 1).value_or('\n') != '\n') {
        line.insert(line.begin(), '\n');  // a last line left unterminated stays a line of its own
    }
    if (std::string failed = WriteAt(*m_handle, *size, line); !failed.empty()) {
        CutTo(*m_handle, *size);  // the file ends with its last whole row
        return failed;
    }
    // A row that was written but not synced reports the sync's error, and the row is not cut.
    return Sync(*m_handle);
}

std::string UtcNow() {
    const UtcFields t = BreakDownUtc(std::chrono::system_clock::now());
    char text[32];
    // The time is written with zero-padded fields, whole seconds and a trailing Z for UTC.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

}  // namespace vorlix::cli
