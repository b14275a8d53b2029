/*
 * Maps update steps and failure causes to the numbers and names the support log uses. It also
 * turns an exchange's failure into a cause, turns an image rule into the file fault a dialog
 * reports, and formats a StepFailure as one line. Each mapping is a switch over its enum, followed
 * by a fallback return for a value outside the enumerators.
 */
#include "update/step_failure.h"

namespace vorlix {

namespace {

// A step's number (the step of the update procedure it belongs to; 0 before the update) and its name: one
// switch, so that a new step cannot get one and miss the other.
struct StepRow {
    int number;
    const char* name;
};

// The numbers follow the procedure's own numbering, so 5 and 8 belong to no step here. The steps
// before the procedure get 0, which Describe reads as "no step prefix".
StepRow RowOf(UpdateStep step) {
    switch (step) {
        case UpdateStep::Identify:
            return {0, "identify"};
        case UpdateStep::BootMode:
            return {0, "boot_mode"};
        case UpdateStep::Select:
            return {1, "select"};
        case UpdateStep::Start:
            return {2, "start"};
        case UpdateStep::Open:
            return {3, "open"};
        case UpdateStep::Begin:
            return {4, "begin"};
        case UpdateStep::Prepare:
            return {6, "prepare"};
        case UpdateStep::ReadImage:
            return {7, "read_image"};
        case UpdateStep::Write:
            return {9, "write"};
        case UpdateStep::End:
            return {10, "end"};
        case UpdateStep::Verify:
            return {11, "verify"};
        case UpdateStep::CompareCrc:
            return {12, "compare_crc"};
        case UpdateStep::Finish:
            return {13, "finish"};
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it gets
    // 0 and so no step prefix.
    return {0, "unknown"};
}

}  // namespace

int StepNumber(UpdateStep step) {
    return RowOf(step).number;
}

const char* StepName(UpdateStep step) {
    return RowOf(step).name;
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

// NoReply and TimeLimit both count as no answer, and a failed write counts as the receiver gone. A
// value outside the enumerators falls back to NoAnswer, so callers always get a cause other than
// None for it.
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
    return FailureCause::NoAnswer;
}

std::string StepFailure::Describe() const {
    const int number = StepNumber(step);
    // For example, Write with action "chunk 3 of 10" and reason "timed out" gives "step 9, chunk 3
    // of 10: timed out". Identify, numbered 0, gives "chunk 3 of 10: timed out" with no prefix.
    const std::string where = number > 0 ? "step " + std::to_string(number) + ", " + action : action;
    return where + ": " + reason;
}

// Only the two body rules get a fault of their own. A short header, a wrong type or a body past
// the file's end all reach the user as Unreadable.
FileFault FaultOf(ImageRule rule) {
    switch (rule) {
        case ImageRule::BodyNotEmpty:
            return FileFault::EmptyBody;
        case ImageRule::BodyWithinBound:
            return FileFault::OverBound;
        case ImageRule::WholeHeader:
        case ImageRule::ExpectedType:
        case ImageRule::BodyInsideFile:
            break;
    }
    return FileFault::Unreadable;
}

}  // namespace vorlix
