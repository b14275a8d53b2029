/*
 * Writes the trace as JSON lines. Create opens the file and truncates it. ToJson and FailureJson
 * build the objects for each line, and Write turns each object into one line and appends it under
 * a mutex. Device records and failure records share the keys t_us, kind, path and hex.
 */
#include "app/trace_log.h"

#include <cerrno>
#include <cstring>

#include "base/utf8_path.h"

namespace vorlix {

Expected<std::unique_ptr<TraceLog>> TraceLog::Create(const std::string& path) {
    // errno is cleared first so that a value left over from an earlier call is not reported as
    // this open's reason. If the stream fails without setting errno, the fixed text is returned
    // instead.
    errno = 0;
    std::ofstream out(PathFromUtf8(path), std::ios::out | std::ios::trunc);
    if (!out) {
        const int e = errno;
        return Expected<std::unique_ptr<TraceLog>>::Fail(e != 0 ? std::strerror(e) : "cannot be created");
    }
    return std::unique_ptr<TraceLog>(new TraceLog(std::move(out)));
}

nlohmann::ordered_json TraceLog::ToJson(const TraceRecord& record) {
    nlohmann::ordered_json j = {{"t_us", record.timeUs},
                                {"kind", TraceKindName(record.kind)},
                                {"path", record.path},
                                {"hex", ToHex(record.bytes)}};
    // timeout_ms appears only when the record has one, and error only for a failed open.
    if (record.timeoutMs) {
        j["timeout_ms"] = *record.timeoutMs;
    }
    if (record.kind == TraceKind::OpenFailed) {
        j["error"] = OpenErrorName(record.openError);
    }
    return j;
}

// exception copies the reason only for the internal cause. FailureJson adds that key only when it
// is non-empty.
FailureFields FailureFields::Of(const StepFailure& f) {
    return {StepNumber(f.step),
            StepName(f.step),
            CauseName(f.cause),
            f.action,
            f.reason,
            f.percent,
            f.cause == FailureCause::Internal ? f.reason : std::string()};
}

nlohmann::ordered_json TraceLog::FailureJson(int64_t timeUs, const std::string& path,
                                             const FailureFields& f) {
    // hex is an empty string, so a failure line has the same leading keys as ToJson's lines.
    nlohmann::ordered_json j = {{"t_us", timeUs},      {"kind", "failure"},  {"path", path},
                                {"hex", ""},           {"step", f.step},     {"step_name", f.stepName},
                                {"cause", f.cause},    {"action", f.action}, {"reason", f.reason},
                                {"percent", f.percent}};
    if (!f.exception.empty()) {
        j["exception"] = f.exception;
    }
    return j;
}

void TraceLog::Write(const TraceRecord& record) {
    Write(ToJson(record));
}

void TraceLog::Write(const nlohmann::ordered_json& line) {
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing. The
    // text is built before the lock, so only the append and the flush are serialised, and lines
    // from different threads stay whole.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard lock(m_mutex);
    m_out << text << '\n';
    m_out.flush();
}

}  // namespace vorlix
