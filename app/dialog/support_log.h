#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.h"
#include "device/trace_bus.h"
#include "update/step_failure.h"

namespace vorlix {

// How many runs of the dialog keep their support log: each run opens a new one and removes the oldest beyond
// this.
inline constexpr size_t SUPPORT_LOGS_KEPT = 5;

// An environment variable as a path, or nullopt when it is unset or empty.
using EnvironmentLookup = std::function<std::optional<std::filesystem::path>(const char* name)>;
// The process's own environment (on Windows in UTF-16, so that any user name is kept).
std::optional<std::filesystem::path> SystemEnvironment(const char* name);

// Where the dialog's support logs go: $XDG_STATE_HOME/vorlix-update, or ~/.local/state/vorlix-update when it
// is unset; %LOCALAPPDATA%\vorlix-update on Windows. Nullopt when the environment names no such place.
std::optional<std::filesystem::path> SupportLogFolder(const EnvironmentLookup& env = SystemEnvironment);

// The support log of one run of a dialog: every record of its TraceBus as one JSON line, the same lines as
// the command line's --trace writes.
class SupportLog {
  public:
    // Makes `folder` if it is missing, removes the oldest logs in it so that `keep` remain with the new one,
    // and opens the new one, named by the time (UTC) it was opened.
    static Expected<std::unique_ptr<SupportLog>> Open(const std::filesystem::path& folder,
                                                      size_t keep = SUPPORT_LOGS_KEPT);

    // Thread-safe; each line is flushed, so that the log holds everything up to a crash.
    void Write(const TraceRecord& record);
    void Write(const nlohmann::ordered_json& line);
    // The file, in UTF-8, as the failure messages name it.
    const std::string& Path() const { return m_path; }

  private:
    SupportLog(std::ofstream out, std::string path) : m_out(std::move(out)), m_path(std::move(path)) {}

    std::mutex m_mutex;
    std::ofstream m_out;
    std::string m_path;
};

// A dialog's bus with its support log: the bus traced into a new log in SupportLogFolder(), or the bus as it
// is when no log can be opened (then `error` says why).
struct LoggedBus {
    std::unique_ptr<SupportLog> log;
    std::unique_ptr<TraceBus> traced;
    HidBus* bus = nullptr;
    std::string error;

    // The log's path for the failure messages, empty without a log.
    std::string LogPath() const { return log ? log->Path() : std::string(); }
    // Writes the failure's record (TRACE.md) in its place among the reports; nothing without a log.
    void RecordFailure(const StepFailure& failure, const std::string& devicePath) const;
};
LoggedBus WithSupportLog(HidBus& bus, const EnvironmentLookup& env = SystemEnvironment);

}  // namespace vorlix
