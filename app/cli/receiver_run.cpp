/*
 * Runs one receiver's flash as a worker among several and reads its outcome. RunWorker narrows the
 * shared request to this receiver's port, sends the normal output nowhere and the commentary to a
 * string log, and times the run. Result then turns the outcome into one RunResult: a skip first,
 * then a refused type, then the failure class.
 */
#include "app/cli/receiver_run.h"

#include <ostream>
#include <sstream>

#include "app/escape_guard.h"

namespace vorlix::cli {

RunResult ReceiverRun::Result() const {
    const FlashOutcome& one = outcome;
    // A skipped run's own result wins over everything else in the outcome.
    if (one.skipped) {
        return *one.skipped;
    }
    if (one.refusedType) {
        return RunResult::Refused;
    }
    switch (one.failure) {
        case Failure::None:
            // Back in normal mode with the file's version: nothing less is ok.
            return one.newVersion && one.versionMatches ? RunResult::Ok : RunResult::Unconfirmed;
        case Failure::Busy:
            return RunResult::Busy;
        case Failure::Cancelled:
            return RunResult::Cancelled;
        case Failure::NoReceiver:
            return RunResult::NotFound;
        case Failure::PermissionDenied:
            return RunResult::NoAccess;
        case Failure::FileRejected:
            return RunResult::FileRejected;
        case Failure::Receiver:
        case Failure::Usage:
        case Failure::OutputLost:
            break;
    }
    // Receiver, usage and lost-output failures, and any class the switch does not list, are
    // reported as Failed.
    return RunResult::Failed;
}

ReceiverRun RunWorker(HidBus& bus, Environment& env, const HidInterfaceInfo& receiver,
                      const FlashRequest& request, const FlashHooks& hooks) {
    ReceiverRun run{.receiver = receiver};
    if (receiver.port.empty()) {
        run.outcome.failure = Failure::NoReceiver;
        run.outcome.error =
            "the USB port of " + receiver.path +
            " is unknown, so it cannot be followed through boot mode; flash it alone with --device";
        return run;
    }
    Clock& clock = bus.GetClock();
    const auto started = clock.Now();
    FlashRequest one = request;
    // The target names only this receiver's port and leaves the node empty.
    one.target = {receiver.port, {}};
    one.confirmed = true;
    std::ostringstream log;
    // A stream built on no buffer has badbit set, so every write to it is dropped. Only the log
    // keeps text.
    std::ostream none(nullptr);
    Streams streams{none, log, env.in};
    // The top of a worker: whatever escapes this receiver's flash fails it alone, and the others go on.
    if (auto escaped = CatchEscaping([&] { run.outcome = FlashReceiver(bus, one, env, streams, hooks); })) {
        const StepFailure internal{UpdateStep::Start, FailureCause::Internal, "flash worker", *escaped};
        run.outcome = {.failure = FailureFor(internal), .error = internal.Describe()};
    }
    // The time is taken even when the flash escaped, so a failed worker still reports how long it
    // ran.
    run.time = clock.Now() - started;
    run.log = log.str();
    return run;
}

}  // namespace vorlix::cli
