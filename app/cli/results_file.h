#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/run_result.h"
#include "base/expected.h"

namespace vorlix::cli {

// How the station ended with one receiver, as its record, its JSON line and its line on the board say it.
struct StationRecord {
    std::string utc;  // when it ended: "2026-12-17T08:01:02Z"
    std::string port;
    std::string node;
    RunResult result = RunResult::Ok;
    int exitCode = 0;
    std::optional<uint32_t> oldVersion;  // version records (low 16 bits × 100, bits 16-30 beta); unknown in
    std::optional<uint32_t> newVersion;  // boot mode, or when it did not come back
    std::string sha256;                  // of the image written (or that would have been)
    double seconds = 0;
    std::string reason;       // why it failed or was not written; empty for "ok"
    std::string serial;       // its USB serial number; empty where it has none
    std::string fileVersion;  // the version of the file written (or that would have been): "2.16"
};

nlohmann::ordered_json RecordJson(const StationRecord& record);
// The CSV header line and one record's line, each without its line end.
std::string RecordCsvHeader();
std::string RecordCsv(const StationRecord& record);

// --results FILE: one line per handled receiver. Judged at the start, before the confirmation: a regular file
// or one to be made as such (never a FIFO, a device or a terminal, nor the firmware or the trace file), CSV
// for a name ending in .csv, JSON Lines for .jsonl or .json, in any case; any other name is refused. Opened
// only after the confirmation. Under a lock on the file, so that several stations may share it: the CSV
// header is written once, into an empty file; each row is one append of a whole line, continued on a new line
// after a last line left unterminated, and synced to disk before the next receiver is started. A row that
// cannot be written whole is cut back off, so that the file ends with the last whole row.
class ResultsFile {
  public:
    struct Target {
        std::string path;
        bool jsonLines = false;
    };
    // What the file would be; fails with the reason it must not be. `others`: the files it must not be, each
    // with its name ("the firmware file"), judged by identity (a link, another spelling of the path).
    static Expected<Target> Judge(const std::string& path,
                                  const std::vector<std::pair<std::string, std::string>>& others);
    // Fails with the reason when the file cannot be opened (or made) for appending, or is no regular file
    // now.
    static Expected<std::unique_ptr<ResultsFile>> Open(const Target& target);
    ~ResultsFile();
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    // Empty when the line was appended whole and synced; else why not ("no space left on device"), and then
    // no part of it is in the file.
    [[nodiscard]] std::string Append(const StationRecord& record);

    // The system's handle of the open file; what it is depends on the system.
    struct Handle;

  private:
    ResultsFile(std::unique_ptr<Handle> handle, bool jsonLines);

    std::unique_ptr<Handle> m_handle;
    bool m_jsonLines;
};

// The UTC time of the system clock now, as the records give it.
std::string UtcNow();

}  // namespace vorlix::cli
