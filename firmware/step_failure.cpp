/*
 * Turns update steps and failure causes into the numbers and names that failure messages show,
 * maps an exchange's failure onto a cause, and joins a StepFailure's parts into one line.
 * StepNumber and StepName give each step its place and label, and CauseOf folds the several ways
 * an exchange can fail into fewer causes. Describe puts a step number in front only when it is
 * above zero.
 */
#include "firmware/step_failure.h"

namespace vorlix {

// Identify and BootMode share 0, which Describe treats as no number at all. The numbers skip some
// values, so they cannot be derived from the enum's order.
int StepNumber(UpdateStep step) {
    switch (step) {
        case UpdateStep::Identify:
        case UpdateStep::BootMode:
            return 0;
        case UpdateStep::Select:
            return 1;
        case UpdateStep::Start:
            return 2;
        case UpdateStep::Open:
            return 3;
        case UpdateStep::Begin:
            return 4;
        case UpdateStep::Prepare:
            return 6;
        case UpdateStep::ReadImage:
            return 7;
        case UpdateStep::Write:
            return 9;
        case UpdateStep::End:
            return 10;
        case UpdateStep::Verify:
            return 11;
        case UpdateStep::CompareCrc:
            return 12;
        case UpdateStep::Finish:
            return 13;
    }
    // Reached only for a value outside the listed enumerators; it gives 0, so such a step shows no
    // number.
    return 0;
}

const char* StepName(UpdateStep step) {
    switch (step) {
        case UpdateStep::Identify:
            return "identify";
        case UpdateStep::BootMode:
            return "boot_mode";
        case UpdateStep::Select:
            return "select";
        case UpdateStep::Start:
            return "start";
        case UpdateStep::Open:
            return "open";
        case UpdateStep::Begin:
            return "begin";
        case UpdateStep::Prepare:
            return "prepare";
        case UpdateStep::ReadImage:
            return "read_image";
        case UpdateStep::Write:
            return "write";
        case UpdateStep::End:
            return "end";
        case UpdateStep::Verify:
            return "verify";
        case UpdateStep::CompareCrc:
            return "compare_crc";
        case UpdateStep::Finish:
            return "finish";
    }
    // A value that no case names gets "unknown" rather than a null pointer, so every path returns
    // printable text.
    return "unknown";
}

const char* CauseName(FailureCause cause) {
    switch (cause) {
        case FailureCause::None:
            return "none";
        case FailureCause::Cancelled:
            return "cancelled";
        case FailureCause::File:
            return "file";
        case FailureCause::WrongType:
            return "wrong_type";
        case FailureCause::Open:
            return "open";
        case FailureCause::NoAnswer:
            return "no_answer";
        case FailureCause::NotAcknowledged:
            return "not_acknowledged";
        case FailureCause::Gone:
            return "gone";
        case FailureCause::CrcMismatch:
            return "crc_mismatch";
        case FailureCause::BadReply:
            return "bad_reply";
        case FailureCause::BootModeNotReached:
            return "boot_mode_not_reached";
        case FailureCause::Internal:
            return "internal";
    }
    return "unknown";
}

// Time-outs and the Prepare wait limit both count as no answer, and a reply that matched nothing
// counts as not acknowledged.
FailureCause CauseOf(const ExchangeResult& result) {
    switch (result.failure) {
        case ExchangeFailure::None:
            return FailureCause::None;
        case ExchangeFailure::NoReply:
        case ExchangeFailure::TimeLimit:
            return FailureCause::NoAnswer;
        case ExchangeFailure::NotMatched:
            return FailureCause::NotAcknowledged;
        case ExchangeFailure::Gone:
        case ExchangeFailure::WriteFailed:  // a write fails when the node has gone
            return FailureCause::Gone;
    }
    // An unlisted failure value is reported as no answer.
    return FailureCause::NoAnswer;
}

std::string StepFailure::Describe() const {
    const int number = StepNumber(step);
    // With number 0 the text starts at the action: Identify with action "query" and reason "no
    // reply" gives "query: no reply", while Write (9) gives "step 9, query: no reply".
    const std::string where = number > 0 ? "step " + std::to_string(number) + ", " + action : action;
    return where + ": " + reason;
}

}  // namespace vorlix
