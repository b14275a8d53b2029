/*
 * Runs the offline check of a firmware file: CheckFirmwareFile judges it, then its header fields
 * go both into the JSON result and as aligned lines on the report stream. A SHA-256 digest is
 * computed unless the file is rejected and larger than header, largest body and verify region
 * together. An unreadable file or a failed digest ends early as FileRejected, while a rejected
 * file still has its whole report written before it fails.
 */
#include "app/cli/check_command.h"

#include <ostream>

#include "app/cli/file_check.h"
#include "app/cli/sha256.h"
#include "firmware/version_text.h"

namespace vorlix::cli {

CommandResult RunCheck(const Options& options, Streams& s) {
    CommandResult r;
    r.json["file"] = options.file;
    auto report = CheckFirmwareFile(options.file, true);
    if (!report) {
        return Fail(r, Failure::FileRejected, "cannot read " + options.file + ": " + report.error());
    }
    // A rejected file of gigabytes is not read through for its digest: the answer would take seconds.
    const bool digest =
        report->accepted ||
        report->image.fileSize <= uint64_t{FIRMWARE_HEADER_SIZE} + MAX_BODY_LENGTH + VERIFY_REGION_SIZE;
    // When the digest is skipped, an empty success keeps the error check below from failing; JSON
    // then gets null rather than that empty text.
    auto sha = digest ? Sha256File(options.file) : Expected<std::string>(std::string());
    if (!sha) {
        return Fail(r, Failure::FileRejected, "cannot read " + options.file + ": " + sha.error());
    }
    const FIRMWARE_HEADER& h = report->image.header;
    r.json["size"] = report->image.fileSize;
    r.json["version"] = FormatVersion(h.version, 0);
    r.json["beta"] = h.beta;
    r.json["type"] = Hex(h.type, 4);
    r.json["body_length"] = h.bodyLength;
    r.json["accepted"] = report->accepted;
    r.json["sha256"] = digest ? nlohmann::ordered_json(*sha) : nlohmann::ordered_json(nullptr);

    s.report << "file:         " << options.file << '\n'
             << "size:         " << report->image.fileSize << " bytes\n"
             << "version:      " << FormatVersion(h.version, 0) << '\n'
             << "beta:         " << h.beta << '\n'
             << "type:         " << Hex(h.type, 4) << '\n'
             << "body length:  " << h.bodyLength << " bytes\n"
             << "accepted:     " << (report->accepted ? "yes" : "no: " + report->reason) << '\n';
    // The write length, word sum and CRC-16 are output only when the report has them (hasSums).
    if (report->hasSums) {
        r.json["write_length"] = report->writeLength;
        r.json["word_sum"] = Hex(report->sum.sum, 8);
        r.json["word_sum_length"] = report->sum.length;
        r.json["crc16"] = Hex(report->verifyCrc, 4);
        s.report << "write length: " << report->writeLength << " bytes (start offset 0)\n"
                 << "word sum:     " << Hex(report->sum.sum, 8) << " over " << report->sum.length
                 << " bytes\n"
                 << "CRC-16:       " << Hex(report->verifyCrc, 4) << " (first 4096 bytes)\n";
    }
    s.report << "SHA-256:      " << (digest ? *sha : "not computed for a rejected file this large") << '\n';
    // The rejection becomes a failure only after everything is written, so its reason appears in
    // the report, in the JSON and in the error.
    if (!report->accepted) {
        r.json["reason"] = report->reason;
        return Fail(r, Failure::FileRejected, options.file + " rejected: " + report->reason);
    }
    return r;
}

}  // namespace vorlix::cli
