/*
 * Keeps one JSON-lines support log per run in a per-user state folder. Open makes the folder,
 * deletes the oldest run logs to make room for the new one within keep, and creates a file named
 * by the run's start time. WithSupportLog wraps the bus in a TraceBus whose records go to that
 * log; without a folder or a file the plain bus is kept and the reason is stored in error. Writes
 * are serialised by a mutex and flushed line by line.
 */
#include "app/dialog/support_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/trace_log.h"
#include "base/utc_time.h"

namespace vorlix {

namespace {

constexpr const char* kFolderName = "vorlix-update";
constexpr std::string_view kPrefix = "run-";
constexpr std::string_view kSuffix = ".jsonl";

std::string Utf8(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// "run-20261216-150512.jsonl": names sort as the runs came.
std::string NameFor(std::chrono::system_clock::time_point now) {
    const UtcFields t = BreakDownUtc(now);
    char name[48];
    // 48 bytes hold the 19-character name with room to spare; snprintf truncates anything longer
    // rather than overrunning.
    std::snprintf(name, sizeof name, "run-%04d%02u%02u-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return name;
}

// When a log's run began, as its name says: the time, then the suffix a second run within the same second got
// ("run-20261216-150512-2.jsonl" came after "run-20261216-150512.jsonl", though it sorts before it by name).
std::pair<std::string, int> RunOrder(const std::filesystem::path& p) {
    std::string stem = Utf8(p.filename());
    // Drops ".jsonl"; only names that IsLog accepted reach here, so the stem keeps at least "run-"
    // plus one character.
    stem = stem.substr(0, stem.size() - kSuffix.size());
    constexpr size_t timeLength = std::string_view("run-20261216-150512").size();
    // A suffix is a dash after the 19-character time followed by at most five digits, so stoi
    // cannot overflow. For example, "run-20261216-150512-2" gives {"run-20261216-150512", 2};
    // anything else counts as run 1, so the unsuffixed first run sorts before its "-2".
    if (stem.size() > timeLength + 1 && stem[timeLength] == '-') {
        const std::string n = stem.substr(timeLength + 1);
        if (n.find_first_not_of("0123456789") == std::string::npos && n.size() < 6) {
            return {stem.substr(0, timeLength), std::stoi(n)};
        }
    }
    return {stem, 1};
}

bool IsLog(const std::filesystem::path& p) {
    const std::string name = Utf8(p.filename());
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix);
}

}  // namespace

std::optional<std::filesystem::path> SystemEnvironment(const char* name) {
#ifdef _WIN32
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
#else
    const char* value = std::getenv(name);
#endif
    // An unset and an empty variable both give no path.
    if (!value || !*value) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> SupportLogFolder(const EnvironmentLookup& env) {
#ifdef _WIN32
    if (auto local = env("LOCALAPPDATA")) {
        return *local / kFolderName;
    }
#else
    // A relative XDG_STATE_HOME is passed over in favour of HOME.
    if (auto state = env("XDG_STATE_HOME"); state && state->is_absolute()) {
        return *state / kFolderName;
    }
    if (auto home = env("HOME")) {
        return *home / ".local" / "state" / kFolderName;
    }
#endif
    return std::nullopt;
}

Expected<std::unique_ptr<SupportLog>> SupportLog::Open(const std::filesystem::path& folder, size_t keep) {
    using Result = Expected<std::unique_ptr<SupportLog>>;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return Result::Fail("cannot make " + Utf8(folder) + ": " + ec.message());
    }

    std::vector<std::filesystem::path> logs;
    // Errors while listing or removing are not acted on: a log that cannot be listed or removed
    // stays, and the run goes on.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && IsLog(entry.path())) {
            logs.push_back(entry.path());
        }
    }
    std::sort(logs.begin(), logs.end(),
              [](const auto& a, const auto& b) { return RunOrder(a) < RunOrder(b); });
    // Room for the new one.
    const size_t remove = logs.size() + 1 > keep ? logs.size() + 1 - keep : 0;
    for (size_t i = 0; i < remove && i < logs.size(); ++i) {
        std::filesystem::remove(logs[i], ec);
    }

    // A second run within the same second gets a suffix rather than the first one's file.
    const std::string base = NameFor(std::chrono::system_clock::now());
    std::filesystem::path path = folder / (base + std::string(kSuffix));
    // Tries "-2" up to "-99" in turn.
    for (int n = 2; std::filesystem::exists(path, ec) && n < 100; ++n) {
        path = folder / (base + "-" + std::to_string(n) + std::string(kSuffix));
    }
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        return Result::Fail("cannot create " + Utf8(path));
    }
    return std::unique_ptr<SupportLog>(new SupportLog(std::move(out), Utf8(path)));
}

void SupportLog::Write(const TraceRecord& record) {
    Write(TraceLog::ToJson(record));
}

void SupportLog::Write(const nlohmann::ordered_json& json) {
    // Invalid UTF-8 is replaced instead of throwing, and the dump runs outside the lock, so only
    // the append and flush are serialised.
    const std::string line = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard lock(m_mutex);
    m_out << line << '\n';
    // Flushed per line so that every record written is already in the file if the program stops
    // abruptly.
    m_out.flush();
}

void LoggedBus::RecordFailure(const StepFailure& failure, const std::string& devicePath) const {
    // With no log or no trace bus there is nothing to record to.
    if (!log || !traced) {
        return;
    }
    traced->Stamp([&](int64_t timeUs) {
        log->Write(TraceLog::FailureJson(timeUs, devicePath, FailureFields::Of(failure)));
    });
}

LoggedBus WithSupportLog(HidBus& bus, const EnvironmentLookup& env) {
    LoggedBus logged;
    logged.bus = &bus;
    const auto folder = SupportLogFolder(env);
    if (!folder) {
#ifdef _WIN32
        logged.error = "no folder for the support log (LOCALAPPDATA is not set)";
#else
        logged.error = "no folder for the support log (neither XDG_STATE_HOME nor HOME is set)";
#endif
        return logged;
    }
    auto log = SupportLog::Open(*folder);
    if (!log) {
        logged.error = log.error();
        return logged;
    }
    logged.log = std::move(*log);
    logged.traced =
        std::make_unique<TraceBus>(bus, [log = logged.log.get()](const TraceRecord& r) { log->Write(r); });
    // From here on, all traffic passes through the trace bus, which writes each record into the
    // log opened above.
    logged.bus = logged.traced.get();
    return logged;
}

}  // namespace vorlix
