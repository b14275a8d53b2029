#pragma once

#include "device/hid_bus.h"
#include "update/step_failure.h"

namespace vorlix::cli {

// Every way a command can end. The exit status of the program is chosen from this, and only here.
enum class Failure {
    None,
    Receiver,          // the update failed at the receiver: no answer, not acknowledged, mismatch, gone
    Usage,             // bad arguments
    NoReceiver,        // none found, none of the supported type, or not back in boot mode in time
    FileRejected,      // unreadable, too short, wrong type, body past the end of the file
    Cancelled,         // confirmation declined or refused, interrupted
    PermissionDenied,  // present but not ours to open (no udev rule applied)
    Busy,              // another program is updating the receiver; nothing was sent to it
    OutputLost,        // done as asked, but standard output or error could not be written (a closed pipe)
};

constexpr int ExitCode(Failure f) {
    switch (f) {
        case Failure::None:
            return 0;
        case Failure::Receiver:
            return 1;
        case Failure::Usage:
            return 2;
        case Failure::NoReceiver:
            return 3;
        case Failure::FileRejected:
            return 4;
        case Failure::Cancelled:
            return 5;
        case Failure::PermissionDenied:
            return 6;
        case Failure::Busy:
            return 7;
        case Failure::OutputLost:
            return 8;
    }
    return 1;
}

// The failure class of a step that failed, from the cause set where it happened.
constexpr Failure FailureFor(const StepFailure& f) {
    switch (f.cause) {
        case FailureCause::None:
            return Failure::None;
        case FailureCause::Cancelled:
            return Failure::Cancelled;
        case FailureCause::File:
        case FailureCause::WrongType:
            return Failure::FileRejected;
        case FailureCause::Open:
            switch (f.openError) {
                case OpenError::PermissionDenied:
                    return Failure::PermissionDenied;
                case OpenError::NotFound:
                    return Failure::NoReceiver;
                case OpenError::None:
                case OpenError::Other:
                    return Failure::Receiver;
            }
            return Failure::Receiver;
        case FailureCause::NoAnswer:
        case FailureCause::NotAcknowledged:
        case FailureCause::Gone:
        case FailureCause::CrcMismatch:
        case FailureCause::BadReply:
        case FailureCause::Internal:
            return Failure::Receiver;
        case FailureCause::BootModeNotReached:
            return Failure::NoReceiver;
    }
    return Failure::Receiver;
}

// The name a script sees in the JSON output.
constexpr const char* FailureName(Failure f) {
    switch (f) {
        case Failure::None:
            return "none";
        case Failure::Receiver:
            return "receiver_failed";
        case Failure::Usage:
            return "usage";
        case Failure::NoReceiver:
            return "no_receiver";
        case Failure::FileRejected:
            return "file_rejected";
        case Failure::Cancelled:
            return "cancelled";
        case Failure::PermissionDenied:
            return "permission_denied";
        case Failure::Busy:
            return "busy";
        case Failure::OutputLost:
            return "output_lost";
    }
    return "unknown";
}

}  // namespace vorlix::cli
