#pragma once

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "device/trace_bus.h"
#include "firmware/expected.h"

namespace vorlix::cli {

// The support log: one JSON object per line for every record of a TraceBus (format in TRACE.md).
class TraceLog {
  public:
    static Expected<std::unique_ptr<TraceLog>> Create(const std::string& path);

    // Writes one line and flushes it, so that the log holds everything up to a crash.
    void Write(const TraceRecord& record);
    bool ok() const { return m_out.good(); }

    static nlohmann::ordered_json ToJson(const TraceRecord& record);

  private:
    explicit TraceLog(std::ofstream out) : m_out(std::move(out)) {}
    std::ofstream m_out;
};

}  // namespace vorlix::cli
