#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "base/expected.h"
#include "device/trace_bus.h"
#include "update/step_failure.h"

namespace vorlix {

// What a `failure` record says (TRACE.md).
struct FailureFields {
    int step = 0;           // the procedure's step number, 0 outside it
    std::string stepName;   // "write", "identify"
    std::string cause;      // "no_answer"; on the command line outside the procedure, its error kind
    std::string action;     // "chunk 212 of 1425 (offset 9752)"
    std::string reason;     // what happened
    int percent = -1;       // how far the image had come, -1 before the transfer
    std::string exception;  // the exception's text, for the internal cause

    static FailureFields Of(const StepFailure& failure);
};

// The trace: one JSON object per line for every record of a TraceBus (format in TRACE.md), as the command
// line's --trace file and the dialogs' support log write it.
class TraceLog {
  public:
    static Expected<std::unique_ptr<TraceLog>> Create(const std::string& path);

    // Writes one line and flushes it, so that the log holds everything up to a crash. Thread-safe.
    void Write(const TraceRecord& record);
    void Write(const nlohmann::ordered_json& line);
    bool ok() const { return m_out.good(); }

    static nlohmann::ordered_json ToJson(const TraceRecord& record);
    // The `failure` record: where and why a run stopped, `t_us` on the trace's clock (TraceBus::Stamp).
    static nlohmann::ordered_json FailureJson(int64_t timeUs, const std::string& path,
                                              const FailureFields& f);

  private:
    explicit TraceLog(std::ofstream out) : m_out(std::move(out)) {}
    std::mutex m_mutex;
    std::ofstream m_out;
};

}  // namespace vorlix
