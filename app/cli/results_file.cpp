#include "app/cli/results_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/utc_time.h"
#include "base/utf8_path.h"
#include "firmware/version_text.h"

namespace vorlix::cli {

namespace {

nlohmann::ordered_json VersionJson(const std::optional<uint32_t>& record) {
    return record ? nlohmann::ordered_json(VersionRecord(*record).Number()) : nlohmann::ordered_json();
}

nlohmann::ordered_json BetaJson(const std::optional<uint32_t>& record) {
    return record ? nlohmann::ordered_json(VersionRecord(*record).Beta()) : nlohmann::ordered_json();
}

// A CSV field, quoted when it holds a separator, a quote or a line end (RFC 4180).
std::string Field(const std::string& text) {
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
    return j.is_string() ? j.get<std::string>() : j.dump();
}

}  // namespace

nlohmann::ordered_json RecordJson(const StationRecord& record) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
    return {{"time", record.utc},
            {"port", record.port},
            {"node", record.node},
            {"result", record.result},
            {"exit_code", record.exitCode},
            {"old_version", VersionJson(record.oldVersion)},
            {"old_beta", BetaJson(record.oldVersion)},
            {"new_version", VersionJson(record.newVersion)},
            {"new_beta", BetaJson(record.newVersion)},
            {"sha256", record.sha256},
            {"seconds", std::strtod(seconds, nullptr)},
            {"reason", record.reason}};
}

std::string RecordCsvHeader() {
    std::string line;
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

Expected<std::unique_ptr<ResultsFile>> ResultsFile::Open(const std::string& path) {
    const std::filesystem::path p = PathFromUtf8(path);
    const bool jsonLines = p.extension() == ".jsonl";
    errno = 0;
    std::ofstream out(p, std::ios::out | std::ios::app | std::ios::binary);
    if (!out) {
        const int e = errno;
        return Expected<std::unique_ptr<ResultsFile>>::Fail(e != 0 ? std::strerror(e) : "cannot be opened");
    }
    out.seekp(0, std::ios::end);
    const bool empty = out.tellp() == std::streampos(0);
    std::unique_ptr<ResultsFile> file(new ResultsFile(std::move(out), jsonLines));
    if (empty && !jsonLines) {
        file->m_out << RecordCsvHeader() << '\n';
        file->m_out.flush();
        if (!file->m_out) {
            return Expected<std::unique_ptr<ResultsFile>>::Fail("its header cannot be written");
        }
    }
    return file;
}

bool ResultsFile::Append(const StationRecord& record) {
    if (m_jsonLines) {
        m_out << RecordJson(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } else {
        m_out << RecordCsv(record);
    }
    m_out << '\n';
    m_out.flush();
    return static_cast<bool>(m_out);
}

std::string UtcNow() {
    const UtcFields t = BreakDownUtc(std::chrono::system_clock::now());
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

}  // namespace vorlix::cli
