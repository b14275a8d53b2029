#include "app/cli/flash_file.h"

#include <ostream>

#include "app/cli/file_check.h"

namespace vorlix::cli {

std::optional<FileReport> JudgeFlashFile(const Options& options, CommandResult& r) {
    auto report = CheckFirmwareFile(options.file, false);
    if (!report) {
        r = Fail(std::move(r), Failure::FileRejected, "cannot read " + options.file + ": " + report.error());
        return std::nullopt;
    }
    if (!report->accepted) {
        r = Fail(std::move(r), Failure::FileRejected, options.file + " rejected: " + report->reason);
        return std::nullopt;
    }
    return std::move(*report);
}

void AnnounceFlashFile(const FileReport& file, const Options& options, Streams& s, CommandResult& r) {
    const FIRMWARE_HEADER& header = file.image.header;
    r.json["file_version"] = FormatVersion(header.version, header.beta);
    s.human << "file:     " << options.file << ", version " << FormatVersion(header.version, header.beta)
            << ", " << header.bodyLength << " bytes\n";
}

}  // namespace vorlix::cli
