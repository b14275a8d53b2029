/*
 * Runs one receiver's flash as a chain of steps in FlashRun, each of which returns false to end
 * the flash with the failure recorded in a FlashOutcome. FlashReceiver runs the steps in a fixed
 * order joined by &&, so each one runs only if all before it succeeded, and ComeBack runs only
 * after a successful write. RunFlash wraps the outcome into a CommandResult, and FlashJson and
 * TracedFailureOf turn it into the JSON object and the trace's failure record. FlashHooks let
 * flash --all pass in a file judged once and watch each receiver's state and transfer progress.
 * The receiver lock taken during identification is held by the run until it is destroyed.
 */
#include "app/cli/flash_command.h"

#include <ostream>

#include "app/cli/ask_before_writing.h"
#include "app/cli/cli_view.h"
#include "app/cli/command_receiver.h"
#include "app/cli/file_check.h"
#include "app/cli/flash_file.h"
#include "app/cli/receiver.h"
#include "app/cli/seconds_text.h"
#include "update/confirmation.h"
#include "update/update_procedure.h"

namespace vorlix::cli {

CommandResult RunFlash(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    // Empty hooks: the file is judged here, no state or transfer is reported, and no version rule
    // can decline the write.
    const FlashOutcome outcome = FlashReceiver(bus, FlashRequest::From(options), env, s, {});
    CommandResult r{outcome.failure, outcome.error, FlashJson(outcome), outcome.warnings};
    if (outcome.failure != Failure::None) {
        // The path is empty, so the trace names the boot-mode node, else the node the receiver was
        // found at, else nothing.
        r.failedReceivers.push_back(TracedFailureOf(outcome, {}));
    }
    return r;
}

namespace {

// Where the receiver that answers now is, for the sentence that says another one came in its place.
std::string WhereItAnswers(const CHid& hid) {
    // A backend that cannot tell the port gives "at <device path>"; otherwise "on port <port>".
    return hid.DevicePort().empty() ? "at " + hid.DevicePath() : "on port " + hid.DevicePort();
}

// One flash of one receiver, in the order the user sees it: identify, judge the file, confirm, switch to boot
// mode, write (with verification and FINISH), and see the receiver back in normal mode. Each step returns
// false when the flash ends there, with the failure in `r`.
class FlashRun {
  public:
    // The timeout is converted from fractional seconds into the clock's own units, and the same
    // timeout bounds both the wait for boot mode and the wait for the return to normal mode.
    // `protocol` is built on `hid`, which works only because `hid` is declared first and so is
    // constructed first.
    FlashRun(HidBus& bus_, const FlashRequest& request_, Environment& env_, Streams& s_,
             const FlashHooks& hooks_)
        : bus(bus_),
          request(request_),
          env(env_),
          s(s_),
          hooks(hooks_),
          clock(bus_.GetClock()),
          timeout(std::chrono::duration_cast<Clock::Duration>(
              std::chrono::duration<double>(request_.bootTimeoutSeconds))),
          hid(bus_, DebugTo(request_.verbose, s_.Verbose())),
          protocol(hid) {
        // Set first, so the JSON names the file even when the flash ends before the file is
        // judged.
        r.file = request.file;
    }

    bool Identify();
    bool JudgeFile();
    bool Confirm();
    bool EnterBootMode();
    bool Write();
    void ComeBack();
    // Moves the outcome out, so it is called once, after the last step.
    FlashOutcome Result() { return std::move(r); }

  private:
    // Returns false so that a step can end itself with `return Stop(...)`.
    bool Stop(Failure failure, std::string error) {
        r.failure = failure;
        r.error = std::move(error);
        return false;
    }
    // Ends the flash where a shared step that reports into a CommandResult (locating, the file) ended it.
    bool Stop(CommandResult&& stopped) { return Stop(stopped.failure, std::move(stopped.error)); }
    // Does nothing for a single flash, which has no state hook.
    void state(const std::string& what) const {
        if (hooks.state) {
            hooks.state(what);
        }
    }

    HidBus& bus;
    const FlashRequest& request;
    Environment& env;
    Streams& s;
    // Held by reference: the caller's hooks must outlive the run, which they do because the run
    // lives only inside FlashReceiver.
    const FlashHooks& hooks;
    Clock& clock;
    const Clock::Duration timeout;
    CHid hid;
    UpdateProtocol protocol;
    FlashOutcome r;
    // Released when the run is destroyed, after ComeBack.
    std::unique_ptr<ReceiverLock>
        lock;  // this receiver's, from before the first query to the end of the flash
    bool startedInBoot = false;
    // Stays VERSION_UNSET when the receiver started in boot mode, and is passed unset to the
    // version rule and the confirmation text.
    uint32_t deviceVersion = VERSION_UNSET;
    const FileReport* file = nullptr;  // judged here (`ownFile`) or once for all receivers
    std::optional<FileReport> ownFile;
};

bool FlashRun::Identify() {
    // Identify: nothing here changes the receiver.
    state("identifying");
    // On failure, `located` carries the failure class and text, and Stop copies them into the
    // outcome.
    if (CommandResult located; !LocateReceiver(bus, hid, request.target, true, located)) {
        return Stop(std::move(located));
    }
    // A snapshot taken before anything changes the receiver; the JSON's "receiver" object is built
    // from it.
    r.receiver = FlashedReceiver{hid.DevicePort(), hid.DevicePath(), hid.DeviceMode(), hid.DeviceIdentity()};
    r.receiver->serial = hid.DeviceSerial();
    // One program per receiver, from here to the end of the flash: even a query sent into another program's
    // write would be answered in the middle of its exchanges.
    if (env.locks) {
        RunLocks::Taken taken =
            env.locks->Take({hid.DevicePort(), hid.DevicePath()}, request.verbose ? &s.Verbose() : nullptr);
        // The lock is taken before the first query, so a busy receiver ends the flash with nothing
        // sent to it.
        if (taken.busy) {
            return Stop(Failure::Busy, *taken.busy + "; nothing was sent to it, try again when it is done");
        }
        lock = std::move(taken.lock);
    }
    const ReceiverIdentity id = IdentifyForCli(hid, protocol, clock.Now(), env.interrupted);
    startedInBoot = id.mode == ReceiverMode::Boot;
    // The type is recorded only from an answer given in normal mode.
    if (id.Answered() && !startedInBoot) {
        r.receiver->type = id.type;
    }
    // Recorded even though the Supported check below then ends the flash, so the JSON can name the
    // refused type.
    if (id.what == Identified::OtherType) {
        r.refusedType = id.type;
    }
    if (!id.Supported()) {
        return Stop(IdentityFailureClass(id), IdentityFailureText(id, "identify"));
    }
    r.receiver->identified = true;
    if (startedInBoot) {
        s.human << "receiver: " << hid.DevicePath() << " (" << IdString(hid.DeviceIdentity())
                << "), already in boot mode: current version unknown\n";
    } else {
        deviceVersion = id.version.Raw();
        r.receiver->version = id.version.Raw();
        s.human << "receiver: " << hid.DevicePath() << " (" << IdString(hid.DeviceIdentity())
                << "), normal mode, "
                << "type " << Hex(id.type, 4) << ", version " << id.version.Text() << '\n';
    }
    return true;
}

bool FlashRun::JudgeFile() {
    file = hooks.judgedFile;
    // With no shared file, the file is judged here. `file` then points into `ownFile`, which must
    // not be reassigned afterwards.
    if (!file) {
        CommandResult judged;
        ownFile = JudgeFlashFile(request.file, judged);
        if (!ownFile) {
            return Stop(std::move(judged));
        }
        file = &*ownFile;
    }
    r.fileVersion = AnnounceFlashFile(*file, request.file, s);
    return true;
}

bool FlashRun::Confirm() {
    // The version rule applies only in normal mode, where the version is known. A decline whose
    // failure is None returns false without Stop: the flash ends with `skipped` set and no
    // failure, and ComeBack does not run.
    if (!startedInBoot && hooks.beforeWriting) {
        if (auto decline = hooks.beforeWriting(deviceVersion)) {
            r.skipped = decline->result;
            if (decline->failure == Failure::None) {
                s.human << decline->reason << '\n';
                return false;  // nothing written, and rightly so
            }
            return Stop(decline->failure, std::move(decline->reason));
        }
    }
    const FIRMWARE_HEADER& header = file->image.header;
    // A downgrade is only warned about; the user's confirmation, or --yes, still decides.
    if (!startedInBoot && VersionRecord(deviceVersion).Compare(header.version, header.beta) > 0) {
        s.human << "warning: the receiver's firmware " << VersionRecord(deviceVersion).Text()
                << " is newer than the file's " << FormatVersion(header.version, header.beta)
                << "; writing it downgrades the receiver\n";
    }
    s.human << ComposeConfirmation(header, VersionRecord(deviceVersion), env.language());
    if (startedInBoot) {
        s.human << "(the receiver is in boot mode, so its current version is unknown)\n";
    }
    // Confirmed in advance: the composed text is still printed, but no question is asked.
    if (request.confirmed) {
        return true;
    }
    if (auto refused = AskBeforeWriting("Write this firmware into the receiver?", env, s)) {
        return Stop(Failure::Cancelled, std::move(*refused));
    }
    return true;
}

bool FlashRun::EnterBootMode() {
    // Boot mode.
    if (!startedInBoot) {
        s.human << "switching the receiver to boot mode...\n";
        state("boot request");
        // The request is sent without waiting for an answer; whether it worked is judged only by
        // the receiver reappearing in boot mode.
        protocol.SendEnterBoot();
        const auto asked = clock.Now();
        Clock::TimePoint appeared{};
        // `appeared` is set only on Found. For example, a boot request at t and a reappearance at
        // t+1.37 s prints "after" with the 1.37 s difference.
        switch (WaitForReceiver(hid, ReceiverMode::Boot, timeout, env.interrupted, appeared)) {
            case WaitEnd::Found:
                break;
            case WaitEnd::Interrupted:
                return Stop(
                    Failure::Cancelled,
                    "interrupted while waiting for the receiver in boot mode; if it switched, running flash "
                    "again updates it");
            case WaitEnd::TimedOut:
                return Stop(Failure::NoReceiver,
                            "the receiver did not come back in boot mode within " + Seconds(timeout, 2));
        }
        s.human << "boot mode: " << hid.DevicePath() << " (" << IdString(hid.DeviceIdentity()) << ") after "
                << Seconds(appeared - asked, 2) << '\n';
        const ReceiverIdentity id = IdentifyForCli(hid, protocol, appeared, env.interrupted);
        // An absent answer passes this check and is handled by the Supported check below.
        if (id.what != Identified::Absent && id.mode != ReceiverMode::Boot) {
            return Stop(Failure::NoReceiver,
                        "the receiver left boot mode again before it could be identified");
        }
        // This check runs before the Supported check, so another type answering is reported as a
        // replacement, not as a refusal.
        if (id.what == Identified::OtherType) {
            // This one was of the supported type a moment ago: what answers now on its port is another
            // receiver, plugged in while this one was away. It is a plug of its own, not this one refused.
            r.replaced = "a receiver of type " + Hex(id.type, 4) + " came " + WhereItAnswers(hid) +
                         " in boot mode in its place";
            return Stop(Failure::NoReceiver, "the receiver was not seen in boot mode: " + *r.replaced);
        }
        if (!id.Supported()) {
            return Stop(IdentityFailureClass(id), IdentityFailureText(id, "boot mode"));
        }
    }
    // A receiver found in boot mode was identified (GET_TYPE) before anything was asked of the user.
    r.bootPath = hid.DevicePath();
    state("boot mode");
    return true;
}

bool FlashRun::Write() {
    // Write, verify, finish.
    CliView view({.human = &s.human,
                  .terminal = env.stdoutIsTerminal && !request.json,
                  .verbose = request.verbose,
                  .verboseOut = &s.Verbose(),
                  .clock = &clock,
                  .interrupted = env.interrupted,
                  .onStep = hooks.state ? [this](UpdateStep step, const std::string&) {
                      if (step == UpdateStep::Write) {
                          state("writing");
                      } else if (step == UpdateStep::Verify) {
                          state("verifying");
                      } else if (step == UpdateStep::Finish) {
                          state("finishing");
                      }
                  } : std::function<void(UpdateStep, const std::string&)>(),
                  .onTransfer = hooks.transfer});
    UpdateProcedure procedure(hid, protocol, view);
    const RunOutcome outcome = procedure.WriteFirmware(*file->acceptedImage, view.Stop());
    // Recorded whether or not the write completed, so the JSON shows how many bytes were
    // acknowledged before it stopped.
    r.written = FlashOutcome::Written{outcome.writeLength, outcome.acknowledged};
    // An interrupt is reported as Cancelled rather than through FailureFor, with the action it
    // came before in the text.
    if (outcome.end == RunOutcome::End::Cancelled) {
        return Stop(Failure::Cancelled,
                    "interrupted before " + outcome.failure.action +
                        "; the receiver stays in boot mode, and running flash again recovers it");
    }
    if (outcome.end != RunOutcome::End::Succeeded) {
        const StepFailure& f = outcome.failure;
        r.writeFailure = f;
        // FailureFor maps the step's cause to an exit class; for example, CrcMismatch gives
        // Receiver, which is exit code 1.
        return Stop(FailureFor(f), f.Describe());
    }
    s.human << LoadText(TXT_UPGRADED, env.language()) << '\n';
    return true;
}

// Nothing here fails the flash: the write has already succeeded, so every problem becomes a
// warning, and `replaced` is set where another receiver answered.
void FlashRun::ComeBack() {
    // Back in normal mode with the new version.
    s.human << "waiting for the receiver to come back in normal mode...\n";
    state("coming back");
    Clock::TimePoint back{};
    const WaitEnd end = WaitForReceiver(hid, ReceiverMode::Normal, timeout, env.interrupted, back);
    if (end != WaitEnd::Found) {
        r.warnings.push_back(end == WaitEnd::Interrupted
                                 ? "not waiting for the receiver to come back (interrupted)"
                                 : "the receiver did not come back in normal mode within " +
                                       Seconds(timeout, 2));
        return;
    }
    const ReceiverIdentity id = IdentifyForCli(hid, protocol, back, env.interrupted);
    // The receiver is present but cannot be opened, so no version can be read from it.
    if (id.what == Identified::AccessDenied || id.what == Identified::CannotOpen) {
        r.warnings.push_back("the receiver came back but its version cannot be read: " +
                             IdentityFailureText(id, ""));
        return;
    }
    if (!id.Answered()) {
        r.warnings.push_back("the receiver came back but did not report its version: " +
                             IdentityFailureText(id, ""));
        return;
    }
    const FIRMWARE_HEADER& header = file->image.header;
    const std::string on = WhereItAnswers(hid);
    // Another type answering on the port means this is not the receiver that was written.
    if (id.what == Identified::OtherType) {
        r.replaced = "a receiver of type " + Hex(id.type, 4) + " came " + on + " in its place";
        r.warnings.push_back("the receiver was not seen back: " + *r.replaced);
        return;
    }
    const std::string& serial = r.receiver->serial;
    // Applies only to a receiver first found in normal mode, and only when both serial numbers are
    // known.
    if (!startedInBoot && !serial.empty() && !hid.DeviceSerial().empty() && hid.DeviceSerial() != serial) {
        r.replaced = "a receiver with USB serial number " + hid.DeviceSerial() + " (this one's is " + serial +
                     ") came " + on + " in its place";
        r.warnings.push_back("the receiver was not seen back: " + *r.replaced);
        return;
    }
    const bool matches = id.version.Is(header.version, header.beta);
    const std::optional<uint32_t>& old = r.receiver->version;
    // For example, a receiver that was 1.2 before, written with 1.3, that comes back reporting 1.0
    // with no serial number to compare: it is marked as replaced. Its version is still recorded,
    // and a warning is still added below.
    if (!matches && old && id.version.Raw() != *old && (serial.empty() || hid.DeviceSerial().empty())) {
        // Where no serial number tells them apart: back with neither the file's version nor its own old one,
        // it is another receiver. One back with its old version may be this one, the image not taken.
        r.replaced = "a receiver with version " + id.version.Text() + ", not the file's " +
                     FormatVersion(header.version, header.beta) + ", came " + on + " in its place";
    }
    r.newVersion = id.version.Raw();
    r.versionMatches = matches;
    s.human << "receiver back in normal mode: version " << id.version.Text() << " (the file's is "
            << FormatVersion(header.version, header.beta) << ")\n";
    if (!matches) {
        r.warnings.push_back("the receiver reports version " + id.version.Text() + ", the file holds " +
                             FormatVersion(header.version, header.beta));
    }
}

}  // namespace

FlashOutcome FlashReceiver(HidBus& bus, const FlashRequest& request, Environment& env, Streams& s,
                           const FlashHooks& hooks) {
    FlashRun run(bus, request, env, s, hooks);
    // Short-circuit: each step runs only if all before it returned true, so the outcome holds the
    // first failure or skip.
    if (run.Identify() && run.JudgeFile() && run.Confirm() && run.EnterBootMode() && run.Write()) {
        run.ComeBack();
    }
    return run.Result();
}

nlohmann::ordered_json FlashJson(const FlashOutcome& outcome) {
    const FlashOutcome& r = outcome;
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["file"] = r.file;
    if (r.receiver) {
        const FlashedReceiver& found = *r.receiver;
        nlohmann::ordered_json& receiver = j["receiver"] =
            ReceiverJson(found.port, found.path, found.mode, found.id);
        if (found.type) {
            receiver["type"] = Hex(*found.type, 4);
        }
        if (found.identified) {
            // Null means it was identified in boot mode, where its version is unknown; the key is
            // absent when it was never identified.
            receiver["version"] = found.version ? nlohmann::ordered_json(VersionRecord(*found.version).Text())
                                                : nlohmann::ordered_json(nullptr);
        }
    }
    // The order the steps found them in; a refused type ends the flash at identification (before the file's
    // version) or in boot mode (after it).
    if (r.fileVersion) {
        j["file_version"] = *r.fileVersion;
    }
    if (r.refusedType) {
        j["refused_type"] = Hex(*r.refusedType, 4);
    }
    if (r.skipped) {
        j["skipped"] = ResultWord(*r.skipped);
    }
    if (r.bootPath) {
        j["boot_path"] = *r.bootPath;
    }
    if (r.written) {
        j["write_length"] = r.written->writeLength;
        j["acknowledged"] = r.written->acknowledged;
    }
    if (r.writeFailure) {
        const StepFailure& f = *r.writeFailure;
        // The failing step's number, name and cause, and how far the write had got in percent.
        j["failure"] = {{"step", StepNumber(f.step)},  {"action", f.action},
                        {"reason", f.reason},          {"step_name", StepName(f.step)},
                        {"cause", CauseName(f.cause)}, {"percent", f.percent}};
    }
    if (r.newVersion) {
        j["new_version"] = VersionRecord(*r.newVersion).Text();
        j["new_version_record"] = *r.newVersion;
        j["version_matches"] = r.versionMatches;
    }
    return j;
}

TracedFailure TracedFailureOf(const FlashOutcome& outcome, const std::string& path) {
    // The boot-mode node is preferred, because after the boot request the receiver answers there.
    TracedFailure t{outcome.bootPath   ? *outcome.bootPath
                    : outcome.receiver ? outcome.receiver->path
                                       : path,
                    {.cause = FailureName(outcome.failure), .reason = outcome.error}};
    if (outcome.writeFailure) {
        t.fields = FailureFields::Of(*outcome.writeFailure);
    }
    return t;
}

}  // namespace vorlix::cli
