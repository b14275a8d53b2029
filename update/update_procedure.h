#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/stop.h"
#include "device/chid.h"
#include "firmware/accepted_image.h"
#include "firmware/body_sum.h"
#include "firmware/image_rules.h"
#include "protocol/boot_calls.h"
#include "protocol/update_protocol.h"
#include "update/step_failure.h"
#include "update/update_report.h"

namespace vorlix {

inline constexpr uint32_t CHUNK_SIZE = 46;

struct RunOutcome {
    enum class End {
        Succeeded,    // verified, finished, reported
        NotSelected,  // no file chosen or confirmed; nothing sent
        Failed,       // a step failed; see `failure`
        Cancelled,    // stopped at a chunk boundary on request; no FINISH sent
    };
    End end = End::NotSelected;
    StepFailure failure;
    uint32_t writeLength = 0;
    uint32_t acknowledged = 0;  // bytes acknowledged by the receiver

    bool succeeded() const { return end == End::Succeeded; }
};

// Writes an image that was already chosen, judged and confirmed, from opening the receiver in boot mode to
// FINISH. Runs on the update thread, which alone uses the CHid meanwhile. Every way out of it carries its
// step and reason; FINISH is sent only after the receiver's CRC matched. What the user is shown of it is the
// front end's: the procedure only reports.
class UpdateProcedure {
  public:
    UpdateProcedure(CHid& hid, UpdateProtocol& protocol, UpdateReport& report)
        : m_hid(hid), m_calls(protocol), m_report(report) {}

    [[nodiscard]] RunOutcome WriteFirmware(const AcceptedImage& image, StopToken stop);
    // The run of a file that was confirmed but not accepted (the dialog's selection judges the rules its type
    // does not show once the file is confirmed): the receiver is opened as for a write, and the run stops at
    // that step with the file's reason, so that a receiver that cannot be opened is told first. Nothing is
    // sent.
    [[nodiscard]] RunOutcome RefuseFirmware(const ImageRejection& refused, StopToken stop);

    // Progress position for `acknowledged` of `writeLength` bytes: 0 to 100, 64-bit arithmetic.
    static int ProgressPosition(uint64_t acknowledged, uint64_t writeLength);

  private:
    RunOutcome Fail(RunOutcome r, StepFailure failure);
    // The run up to the open receiver, shared by both runs: how it ended, when it was cancelled before
    // anything was sent or the receiver cannot be opened.
    [[nodiscard]] std::optional<RunOutcome> Start(StopToken stop);
    // The steps of WriteFirmware, in its order; each gives the failure that ends the run, if one does.
    // The receiver opened.
    [[nodiscard]] std::optional<StepFailure> Open();
    // BEGIN, and the write region from the start offset it answers: `region`, and the write length in `r`.
    [[nodiscard]] std::optional<StepFailure> Begin(const AcceptedImage& image, WriteRegion& region,
                                                   RunOutcome& r);
    // Sends the image chunk by chunk, counting what was acknowledged in `r`.
    [[nodiscard]] std::optional<StepFailure> WriteChunks(std::span<const uint8_t> image, RunOutcome& r,
                                                         StopToken stop);
    // END, VERIFY, and the receiver's CRC against the file's.
    [[nodiscard]] std::optional<StepFailure> Verify(const WriteRegion& region, const BODY_SUM& sum);
    // FINISH; its answer is not needed, as the image was verified.
    RunOutcome Succeed(RunOutcome r);

    CHid& m_hid;
    BootCalls m_calls;
    UpdateReport& m_report;
};

}  // namespace vorlix
