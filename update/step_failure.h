#pragma once

#include <cstdint>
#include <string>

#include "device/hid_bus.h"
#include "firmware/image_rules.h"
#include "protocol/update_protocol.h"

namespace vorlix {

// The steps of an update, numbered as the support log numbers them (the procedure's own steps 1 to 13),
// and the dialog's steps around a run, which have no number. Declared in the order a run goes through them,
// so that "from the transfer on" is a comparison.
enum class UpdateStep : uint8_t {
    Identify,    // the dialog's query of a receiver that came or was found at start
    BootMode,    // the wait for the receiver in boot mode after the boot request
    Select,      // 1: the file chosen, its header and type, the confirmation, the rest of its rules
    Start,       // 2
    Open,        // 3: the receiver opened; where a confirmed file that breaks a rule of its size is told
    Begin,       // 4
    Prepare,     // 6
    ReadImage,   // 7: the word sum over the write region, from the loaded image
    Write,       // 9: the chunks
    End,         // 10
    Verify,      // 11
    CompareCrc,  // 12
    Finish,      // 13
};

// The step's number in the log, 0 for the steps outside the procedure.
int StepNumber(UpdateStep step);

// Why a run or a query stopped, chosen where it happened. The command line maps it to an exit status, the
// dialogs to a message.
enum class FailureCause : uint8_t {
    None,
    Cancelled,           // by the user: a dialog cancelled, closing confirmed, an interrupt
    File,                // the firmware file: unreadable, too short, a body past its end or empty
    WrongType,           // the file's firmware type is not the receiver's (the selection has said so)
    Open,                // the receiver could not be opened; see openError
    NoAnswer,            // the receiver stopped answering
    NotAcknowledged,     // it answered, but never to this request
    Gone,                // it left the bus
    CrcMismatch,         // its CRC of the image is not the file's
    BadReply,            // its answer cannot be used (a start offset beyond the body)
    BootModeNotReached,  // it did not come back in boot mode in time
    Internal,            // the program's own fault: an exception escaped to the top of a thread or handler
};

// For FailureCause::File, what the user is told is wrong with the file.
enum class FileFault : uint8_t {
    Unreadable,  // it cannot be read, or it is shorter than its header says
    EmptyBody,   // its body length is 0
    OverBound,   // its header names a body larger than any firmware for this receiver
};

// What a dialog tells the user about a file that breaks `rule`.
FileFault FaultOf(ImageRule rule);

// The support log's spelling of a step and a cause: "write", "no_answer".
const char* StepName(UpdateStep step);
const char* CauseName(FailureCause cause);

// The cause an exchange that failed stands for.
FailureCause CauseOf(const ExchangeResult& result);

// Where and why an update stopped: the step, the cause, what it was doing, and what happened.
struct StepFailure {
    UpdateStep step = UpdateStep::Start;
    FailureCause cause = FailureCause::None;
    std::string action;  // e.g. "chunk 212 of 1425 (offset 9752)"
    std::string reason;  // e.g. "not acknowledged after 20 reads (20 timed out, 0 did not match)"
    OpenError openError = OpenError::None;  // for FailureCause::Open
    // How far the image had come, 0 to 100, for failures during the transfer; -1 before it.
    int percent = -1;
    FileFault fileFault = FileFault::Unreadable;  // for FailureCause::File

    // "step 9, chunk 212 of 1425 (offset 9752): not acknowledged after 20 reads ..."; without a number for
    // the steps outside the procedure.
    std::string Describe() const;
};

}  // namespace vorlix
