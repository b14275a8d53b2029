#include "firmware/step_failure.h"

namespace vorlix {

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
    return 0;
}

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
    const std::string where = number > 0 ? "step " + std::to_string(number) + ", " + action : action;
    return where + ": " + reason;
}

}  // namespace vorlix
