/*
 * Judges a firmware file before a flash and announces it. JudgeFlashFile runs CheckFirmwareFile
 * and turns an unreadable file or a rejected one into a FileRejected failure in the caller's
 * result. AnnounceFlashFile prints the accepted file's header version and body length, and returns
 * the version text.
 */
#include "app/cli/flash_file.h"

#include <ostream>

#include "app/cli/file_check.h"

namespace vorlix::cli {

std::optional<FileReport> JudgeFlashFile(const std::string& path, CommandResult& r) {
    auto report = CheckFirmwareFile(path, false);
    if (!report) {
        r = Fail(std::move(r), Failure::FileRejected, "cannot read " + path + ": " + report.error());
        return std::nullopt;
    }
    if (!report->accepted) {
        r = Fail(std::move(r), Failure::FileRejected, path + " rejected: " + report->reason);
        return std::nullopt;
    }
    return std::move(*report);
}

std::string AnnounceFlashFile(const FileReport& file, const std::string& path, Streams& s) {
    const FIRMWARE_HEADER& header = file.image.header;
    const std::string version = FormatVersion(header.version, header.beta);
    s.human << "file:     " << path << ", version " << version << ", " << header.bodyLength << " bytes\n";
    return version;
}

}  // namespace vorlix::cli
