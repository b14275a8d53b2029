#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.h"

namespace vorlix::cli {

// How the station ended with one receiver, as its record, its JSON line and its line on the board say it.
struct StationRecord {
    std::string utc;  // when it ended: "2026-12-17T08:01:02Z"
    std::string port;
    std::string node;
    std::string result;  // "ok", "current", "newer", "refused", "busy", "failed",
                         // "cancelled"
    int exitCode = 0;
    std::optional<uint32_t> oldVersion;  // version records (low 16 bits × 100, bits 16-30 beta); unknown in
    std::optional<uint32_t> newVersion;  // boot mode, or when it did not come back
    std::string sha256;                  // of the image written (or that would have been)
    double seconds = 0;
    std::string reason;  // why it failed or was not written; empty for "ok"
};

nlohmann::ordered_json RecordJson(const StationRecord& record);
// The CSV header line and one record's line, each without its line end.
std::string RecordCsvHeader();
std::string RecordCsv(const StationRecord& record);

// --results FILE: one line per handled receiver, appended and flushed at once, so that a crash loses at most
// the receivers in flight. JSON Lines when the name ends in ".jsonl", else CSV with a header when the file is
// new (or empty).
class ResultsFile {
  public:
    // Fails with the reason when the file cannot be opened for appending.
    static Expected<std::unique_ptr<ResultsFile>> Open(const std::string& path);

    // False once a line could not be written whole.
    bool Append(const StationRecord& record);

  private:
    ResultsFile(std::ofstream out, bool jsonLines) : m_out(std::move(out)), m_jsonLines(jsonLines) {}

    std::ofstream m_out;
    bool m_jsonLines;
};

// The UTC time of the system clock now, as the records give it.
std::string UtcNow();

}  // namespace vorlix::cli
