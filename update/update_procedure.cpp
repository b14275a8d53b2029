/*
 * Runs one firmware write through the receiver's boot protocol: open, BEGIN, PREPARE, the body
 * sum, the chunks, END, VERIFY, the CRC comparison and FINISH. WriteFirmware calls the step
 * helpers in that order. Each helper returns a StepFailure or nothing, and the first failure goes
 * through Fail, which sets the outcome's end and percent and reports it. The RunOutcome carries
 * the write length set by Begin and the byte count advanced by WriteChunks, so a failure during or
 * after the transfer knows how far it came. RefuseFirmware shares Start, so a receiver that cannot
 * be opened is told before the file's rejection.
 */
#include "update/update_procedure.h"

#include <algorithm>

#include "firmware/body_sum.h"
#include "firmware/version_text.h"
#include "protocol/crc16.h"

namespace vorlix {

namespace {

// The failure of a run for a file that breaks `rejected`'s rule, at `step`.
StepFailure FileFailure(UpdateStep step, std::string action, const ImageRejection& rejected) {
    // Aggregate order is step, cause, action, reason; openError and percent keep their defaults.
    StepFailure f{step, FailureCause::File, std::move(action), rejected.reason};
    f.fileFault = FaultOf(rejected.rule);
    return f;
}

}  // namespace

// Integer division truncates. For example, 9752 of 65536 bytes gives 975200 / 65536 = 14. A zero
// length gives 0 instead of dividing by zero, and a count above the length is held at 100.
int UpdateProcedure::ProgressPosition(uint64_t acknowledged, uint64_t writeLength) {
    if (writeLength == 0) {
        return 0;
    }
    // The multiplication is done in 64 bits, so 32-bit counts times 100 cannot wrap.
    const uint64_t pos = acknowledged * 100 / writeLength;
    return static_cast<int>(pos > 100 ? 100 : pos);
}

RunOutcome UpdateProcedure::Fail(RunOutcome r, StepFailure failure) {
    // A cancel at any step ends as Cancelled; every other cause ends as Failed.
    r.end = failure.cause == FailureCause::Cancelled ? RunOutcome::End::Cancelled : RunOutcome::End::Failed;
    // A percent is set only once Begin gave a length and the failing step is Write or later, which
    // relies on UpdateStep's declared order. Failures before that keep -1.
    if (r.writeLength > 0 && failure.step >= UpdateStep::Write) {
        failure.percent = ProgressPosition(r.acknowledged, r.writeLength);
    }
    r.failure = std::move(failure);
    // Every failure after the start passes here. A cancel caught in Start returns without Fail, so
    // it is not sent to OnFailure.
    m_report.OnFailure(r.failure);
    return r;
}

std::optional<RunOutcome> UpdateProcedure::Start(StopToken stop) {
    // The stop is checked before opening, so a stop requested before the run sends nothing and
    // does not even open the receiver.
    if (stop.StopRequested()) {
        RunOutcome r;
        r.end = RunOutcome::End::Cancelled;
        r.failure = {UpdateStep::Start, FailureCause::Cancelled, "start the update",
                     "cancelled before anything was sent"};
        return r;
    }
    if (auto f = Open()) {
        // The outcome is empty: writeLength 0, so Fail sets no percent.
        return Fail({}, std::move(*f));
    }
    return std::nullopt;
}

RunOutcome UpdateProcedure::WriteFirmware(const AcceptedImage& image, StopToken stop) {
    // Start returns an outcome only when the run has already ended; nullopt means the receiver is
    // open and the run goes on.
    if (auto ended = Start(stop)) {
        return std::move(*ended);
    }
    RunOutcome r;
    WriteRegion region;
    if (auto f = Begin(image, region, r)) {
        return Fail(r, std::move(*f));
    }
    m_report.OnStep(UpdateStep::Prepare, "PREPARE " + std::to_string(r.writeLength) + " bytes");
    // A failed exchange converts to false, and its failure becomes the cause.
    if (auto e = m_calls.Prepare(r.writeLength); !e) {
        return Fail(r, {UpdateStep::Prepare, CauseOf(e), "PREPARE", e.Describe()});
    }

    m_report.OnStep(UpdateStep::ReadImage, "reading the image");
    // The sum is taken from the file's image over the write region before any chunk goes out.
    // Verify later sends it in the VERIFY record.
    const BODY_SUM sum = ComputeBodySum(region);

    if (auto f = WriteChunks(region.Image(), r, stop)) {
        return Fail(r, std::move(*f));
    }

    if (auto f = Verify(region, sum)) {
        return Fail(r, std::move(*f));
    }

    return Succeed(r);
}

RunOutcome UpdateProcedure::RefuseFirmware(const ImageRejection& refused, StopToken stop) {
    if (auto ended = Start(stop)) {
        return std::move(*ended);
    }
    // Open succeeded to reach this point, so the run stops at the Open step with the file's reason
    // and nothing sent.
    return Fail({}, FileFailure(UpdateStep::Open, "check the firmware file", refused));
}

std::optional<StepFailure> UpdateProcedure::Open() {
    m_report.OnStep(UpdateStep::Open, "opening the receiver");
    if (!m_hid.OpenDevice()) {
        return StepFailure{UpdateStep::Open, FailureCause::Open, "open the receiver",
                           Describe(m_hid.LastOpenError()), m_hid.LastOpenError()};
    }
    return std::nullopt;
}

std::optional<StepFailure> UpdateProcedure::Begin(const AcceptedImage& image, WriteRegion& region,
                                                  RunOutcome& r) {
    m_report.OnStep(UpdateStep::Begin, "BEGIN");
    const auto begin = m_calls.Begin();
    if (!begin) {
        return StepFailure{UpdateStep::Begin, CauseOf(begin.exchange), "BEGIN", begin.exchange.Describe()};
    }
    // The one rule an accepted image is not held to (image_rules.h), refused only now that BEGIN went out.
    if (auto rejected = image.EmptyBody()) {
        return FileFailure(UpdateStep::Begin, "BEGIN", *rejected);
    }
    // Where the write starts is the receiver's to say: a start at or past the end of the body leaves nothing
    // to write, and is its fault, whatever the file.
    const uint32_t start = begin.reply.startOffset;
    const auto cut = image.Region(start);
    if (!cut || cut->writeLength == 0) {
        return StepFailure{UpdateStep::Begin, FailureCause::BadReply, "BEGIN",
                           "the receiver's start offset " + std::to_string(start) +
                               " is not below the body length " + std::to_string(image.header().bodyLength)};
    }
    // The region is copied out only after the start offset was accepted, so `region` and
    // `r.writeLength` stay unset on every failure above.
    region = *cut;
    r.writeLength = region.writeLength;
    return std::nullopt;
}

std::optional<StepFailure> UpdateProcedure::WriteChunks(std::span<const uint8_t> image, RunOutcome& r,
                                                        StopToken stop) {
    const uint32_t writeLength = r.writeLength;
    m_report.OnStep(UpdateStep::Write, "writing " + std::to_string(writeLength) + " bytes");
    // In 64 bits: a write length near 2^32 would wrap the rounding up.
    const uint64_t chunks = (uint64_t{writeLength} + CHUNK_SIZE - 1) / CHUNK_SIZE;
    uint32_t sent = 0;
    // Chunks are counted from 1 for the messages. For example, 65536 bytes gives 1425 chunks, the
    // last of 32 bytes. Stop is checked only between chunks, so a chunk already sent is never cut
    // off.
    for (uint32_t chunk = 1; sent < writeLength; ++chunk) {
        if (stop.StopRequested()) {
            return StepFailure{UpdateStep::Write, FailureCause::Cancelled,
                               "chunk " + std::to_string(chunk) + " of " + std::to_string(chunks),
                               "cancelled; the receiver stays in boot mode"};
        }
        // The last chunk ends with the write region.
        const uint32_t n = std::min(CHUNK_SIZE, writeLength - sent);
        // Each chunk carries its offset and the total length. A failure names the chunk and its
        // offset, for the log.
        if (auto e = m_calls.WriteChunk({image.subspan(sent, n), sent, writeLength}); !e) {
            return StepFailure{UpdateStep::Write, CauseOf(e),
                               "chunk " + std::to_string(chunk) + " of " + std::to_string(chunks) +
                                   " (offset " + std::to_string(sent) + ")",
                               e.Describe()};
        }
        sent += n;
        // The count advances only after a chunk's exchange succeeded, so Fail's percent counts
        // only acknowledged bytes.
        r.acknowledged = sent;
        m_report.OnTransfer(sent, writeLength);
    }
    return std::nullopt;
}

std::optional<StepFailure> UpdateProcedure::Verify(const WriteRegion& region, const BODY_SUM& sum) {
    m_report.OnStep(UpdateStep::End, "END");
    // END goes out only after every chunk was acknowledged.
    if (auto e = m_calls.End(); !e) {
        return StepFailure{UpdateStep::End, CauseOf(e), "END", e.Describe()};
    }

    m_report.OnStep(UpdateStep::Verify, "VERIFY");
    // The receiver's CRC covers the stretch this record names, the file's the verify region: the same bytes.
    const VERIFY_RECORD record{
        .regionStart = 0, .regionLength = VERIFY_REGION_SIZE, .sum = sum.sum, .sumLength = sum.length};
    const auto verify = m_calls.Verify(record);
    if (!verify) {
        return StepFailure{UpdateStep::Verify, CauseOf(verify.exchange), "VERIFY",
                           verify.exchange.Describe()};
    }

    const uint16_t deviceCrc = verify.reply.deviceCrc;
    // The file's CRC is computed here over the verify region, the same bytes the record asks the
    // receiver to sum.
    const uint16_t fileCrc = Crc16(region.VerifyRegion());
    if (deviceCrc != fileCrc) {
        // A mismatch is reported at CompareCrc rather than Verify, so the log tells a receiver
        // that answered wrongly from one that did not answer.
        return StepFailure{UpdateStep::CompareCrc, FailureCause::CrcMismatch, "verify the image",
                           "CRC mismatch: the receiver reports " + Hex(deviceCrc, 4) + ", the file gives " +
                               Hex(fileCrc, 4)};
    }
    return std::nullopt;
}

RunOutcome UpdateProcedure::Succeed(RunOutcome r) {
    m_report.OnStep(UpdateStep::Finish, "FINISH");
    // A failed FINISH only adds a note; the run still succeeds, as the CRC already matched.
    if (auto e = m_calls.Finish(); !e) {
        m_report.OnNote(UpdateStep::Finish,
                        "FINISH not answered (" + e.Describe() + "); the image was verified");
    }
    r.end = RunOutcome::End::Succeeded;
    return r;
}

}  // namespace vorlix
