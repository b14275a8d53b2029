#pragma once

#include <optional>

#include "app/cli/command.h"

namespace vorlix::cli {

struct FileReport;

// A flash's file, judged by every rule before the receiver is asked to change anything: the report of an
// accepted file, or nullopt with the failure in `r`.
std::optional<FileReport> JudgeFlashFile(const std::string& path, CommandResult& r);
// Says which file a flash writes, in a line for the user; returns its version, for the JSON.
std::string AnnounceFlashFile(const FileReport& file, const std::string& path, Streams& s);

}  // namespace vorlix::cli
