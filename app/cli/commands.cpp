/*
 * Implements the list, info, check and flash commands. Each fills a CommandResult with a failure
 * class, one error line, JSON fields and warnings while writing words to the Streams. list and
 * info ask receivers found on the HID bus for their type and version, and check judges a firmware
 * file with no receiver involved. flash drives FlashRun's steps in a fixed order: identify, judge
 * the file, confirm, enter boot mode, write, come back. It stops at the first step that returns
 * false, and FlashHooks let a caller share one judged file, watch each state and decline a write.
 */
#include "app/cli/commands.h"

#include <cstdio>
#include <istream>
#include <ostream>

#include "app/cli/cli_view.h"
#include "app/cli/file_check.h"
#include "app/cli/receiver.h"
#include "app/cli/receiver_locator.h"
#include "app/cli/sha256.h"
#include "app/cli/text_table.h"
#include "firmware/confirmation.h"
#include "firmware/update_procedure.h"

namespace vorlix::cli {

namespace {

// Returns an empty function without -v. Otherwise the lambda holds `human` by reference, so that
// stream must outlive every CHid built with it.
CHid::DebugOutput DebugTo(const Options& options, std::ostream& human) {
    if (!options.verbose) {
        return {};
    }
    return [&human](const std::string& line) {
        std::string l = line;
        // Strips trailing CR and LF so each debug line ends in exactly one newline: "ready\r\n"
        // prints as "debug: ready".
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
            l.pop_back();
        }
        human << "debug: " << l << '\n';
    };
}

// Builds the bound receiver's port (null when unknown), node, mode and USB id; ordered_json keeps
// the keys in this order.
nlohmann::ordered_json ReceiverJson(const CHid& hid) {
    return {{"port", PortJson(hid.DevicePort())},
            {"path", hid.DevicePath()},
            {"mode", ModeName(hid.DeviceMode())},
            {"id", IdString(hid.DeviceIdentity())}};
}

// Two decimals of seconds: a duration of 1.234 s gives "1.23 s". snprintf truncates rather than
// overruns if the text were longer than the buffer.
std::string Seconds(Clock::Duration d) {
    char s[32];
    std::snprintf(s, sizeof s, "%.2f s", std::chrono::duration<double>(d).count());
    return s;
}

}  // namespace

// Lists once and lets ChooseReceiver pick by --port, by --device or by being the only one. `hid`
// is then matched to both port and node to check the pick is still there, before the match is
// loosened to the port.
bool LocateReceiver(HidBus& bus, CHid& hid, const Options& options, bool single, CommandResult& r) {
    auto receivers = ListReceivers(bus);
    if (!receivers) {
        r = Fail(std::move(r), Failure::NoReceiver, "the HID interfaces cannot be listed");
        return false;
    }
    const ReceiverChoice choice = ChooseReceiver(*receivers, options.port, options.device, single);
    if (!choice.receiver) {
        r = Fail(std::move(r), choice.failure, choice.error);
        return false;
    }
    hid.SetMatch(choice.receiver->port, choice.receiver->path);
    if (!hid.CheckDevice()) {
        r = Fail(std::move(r), Failure::NoReceiver,
                 "the receiver " + Describe(*choice.receiver) + " went away");
        return false;
    }
    // From here on it is followed by its port alone: the node changes whenever it re-enumerates.
    hid.SetMatch(choice.receiver->port);
    return true;
}

// Each listed interface becomes one JSON object and one table row. TYPE and VERSION stay "-"
// outside normal mode and "?" when a normal receiver does not answer; they are filled only from an
// answered identity.
CommandResult RunList(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    CommandResult r;
    auto receivers = ListReceivers(bus);
    if (!receivers) {
        return Fail(r, Failure::NoReceiver, "the HID interfaces cannot be listed");
    }
    r.json["receivers"] = nlohmann::ordered_json::array();
    TextTable table({"PORT", "NODE", "MODE", "ID", "TYPE", "VERSION"});
    for (const auto& itf : *receivers) {
        const DEVICE_IDENTITY id{itf.vendorId, itf.productId};
        // An interface whose mode cannot be told is taken as normal, so it is asked for its
        // identity too.
        const ReceiverMode mode = ReceiverModeOf(itf).value_or(ReceiverMode::Normal);
        nlohmann::ordered_json j = {
            {"port", PortJson(itf.port)}, {"path", itf.path}, {"mode", ModeName(mode)},
            {"id", IdString(id)},         {"type", nullptr},  {"version", nullptr}};
        std::string type = "-", version = "-";
        if (mode == ReceiverMode::Normal) {
            // One GET_INFO each; a receiver that cannot be asked is still listed.
            type = version = "?";
            // A fresh CHid per interface, matched to its own port and node, so each query reaches
            // only that receiver.
            CHid hid(bus, DebugTo(options, s.Verbose()));
            hid.SetMatch(itf.port, itf.path);
            UpdateProtocol protocol(hid);
            // The reference time given here is ACCESS_GRACE earlier than now, where info and flash
            // pass the current time.
            const ReceiverIdentity identity =
                IdentifyForCli(hid, protocol, bus.GetClock().Now() - ACCESS_GRACE, env.interrupted);
            if (identity.what == Identified::Absent) {
                r.warnings.push_back(itf.path + " went away while it was listed");
            } else if (!identity.Answered()) {
                // Only a NoAnswer text gets the node put in front; other failure texts are used as
                // they are.
                r.warnings.push_back(identity.what == Identified::NoAnswer
                                         ? itf.path + ": " + IdentityFailureText(identity, "")
                                         : IdentityFailureText(identity, ""));
            } else {
                type = Hex(identity.type, 4);
                version = FormatVersionRecord(identity.version);
                j["type"] = type;
                j["version"] = version;
            }
        }
        // The receiver is recorded whether or not it answered; its failures are warnings only.
        r.json["receivers"].push_back(std::move(j));
        table.Add({itf.port.empty() ? "?" : itf.port, itf.path, ModeName(mode), IdString(id), type, version});
    }
    // Checked after the loop, so an empty bus still leaves "receivers" as an empty array in the
    // JSON; no table is printed then.
    if (receivers->empty()) {
        return Fail(r, Failure::NoReceiver, "no receiver found");
    }
    table.Print(s.report);
    return r;
}

CommandResult RunInfo(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    CommandResult r;
    CHid hid(bus, DebugTo(options, s.Verbose()));
    UpdateProtocol protocol(hid);
    // With single=false, several receivers with none named are not a usage error by that rule;
    // ChooseReceiver decides what happens.
    if (!LocateReceiver(bus, hid, options, false, r)) {
        return r;
    }
    // The JSON starts as the receiver's own object and the identity fields are added to it below.
    r.json = ReceiverJson(hid);
    s.report << "receiver: " << hid.DevicePath() << " (" << IdString(hid.DeviceIdentity()) << ")\n"
             << "mode:     " << ModeName(hid.DeviceMode()) << '\n';

    const ReceiverIdentity id = IdentifyForCli(hid, protocol, bus.GetClock().Now(), env.interrupted);
    // A receiver that does not answer ends info here, after its node, id and mode were already
    // reported.
    if (!id.Answered()) {
        return Fail(r, IdentityFailureClass(id), IdentityFailureText(id, ""));
    }
    const char* supported = id.Supported() ? " (supported)" : " (not supported)";
    if (id.mode == ReceiverMode::Normal) {
        // Only the low 16 bits of the record are formatted, with beta 0. The whole record and
        // Beta() go in separately: for record 0x00010203 only 0x0203 is formatted here.
        r.json["version"] = FormatVersion(static_cast<uint16_t>(id.version & 0xFFFF), 0);
        r.json["beta"] = id.Beta();
        r.json["version_record"] = id.version;
        s.report << "type:     " << Hex(id.type, 4) << supported << '\n'
                 << "version:  " << r.json["version"].get<std::string>() << '\n'
                 << "beta:     " << id.Beta() << '\n';
    } else {
        r.json["version"] = nullptr;
        s.report << "type:     " << Hex(id.type, 4) << supported << '\n'
                 << "version:  unknown in boot mode\n";
    }
    r.json["type"] = Hex(id.type, 4);
    r.json["supported"] = id.Supported();
    // An unsupported type still has its type and supported=false written, in JSON and text, before
    // the command fails.
    if (!id.Supported()) {
        return Fail(r, IdentityFailureClass(id), IdentityFailureText(id, ""));
    }
    return r;
}

CommandResult RunCheck(const Options& options, Streams& s) {
    CommandResult r;
    r.json["file"] = options.file;
    // Unlike JudgeFlashFile, this passes true as CheckFirmwareFile's second argument.
    auto report = CheckFirmwareFile(options.file, true);
    if (!report) {
        return Fail(r, Failure::FileRejected, "cannot read " + options.file + ": " + report.error());
    }
    // A rejected file of gigabytes is not read through for its digest: the answer would take seconds.
    const bool digest =
        report->accepted ||
        report->image.fileSize <= uint64_t{FIRMWARE_HEADER_SIZE} + MAX_BODY_LENGTH + VERIFY_REGION_SIZE;
    // When no digest is computed, `sha` holds an empty string that is never shown: the JSON gets
    // null and the text a note.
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
    // The write length, word sum and CRC are reported only when the report has them.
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
    // A rejected file has its full report printed and its JSON filled before check fails with
    // FileRejected and the reason.
    if (!report->accepted) {
        r.json["reason"] = report->reason;
        return Fail(r, Failure::FileRejected, options.file + " rejected: " + report->reason);
    }
    return r;
}

std::optional<FileReport> JudgeFlashFile(const Options& options, CommandResult& r) {
    auto report = CheckFirmwareFile(options.file, false);
    if (!report) {
        // Unreadable and rejected files both end as FileRejected and differ only in their message.
        r = Fail(std::move(r), Failure::FileRejected, "cannot read " + options.file + ": " + report.error());
        return std::nullopt;
    }
    if (!report->accepted) {
        r = Fail(std::move(r), Failure::FileRejected, options.file + " rejected: " + report->reason);
        return std::nullopt;
    }
    // Moves the accepted report out of the Expected so the caller owns it.
    return std::move(*report);
}

void AnnounceFlashFile(const FileReport& file, const Options& options, Streams& s, CommandResult& r) {
    const FIRMWARE_HEADER& header = file.image.header;
    r.json["file_version"] = FormatVersion(header.version, header.beta);
    s.human << "file:     " << options.file << ", version " << FormatVersion(header.version, header.beta)
            << ", " << header.bodyLength << " bytes\n";
}

std::optional<std::string> AskBeforeWriting(const std::string& question, Environment& env, Streams& s) {
    // Without a terminal nothing is read from stdin, so a piped answer can never confirm a write.
    if (!env.stdinIsTerminal) {
        return "not confirmed: standard input is not a terminal; pass --yes to write without asking";
    }
    s.human << question << " [y/N] ";
    // Flushed so the prompt shows before getline blocks.
    s.human.flush();
    std::string answer;
    std::getline(s.in, answer);
    // Only "y", "Y", "yes", "YES" and "Yes" confirm. An empty line, end of input or "n" leaves the
    // receiver untouched.
    if (answer != "y" && answer != "Y" && answer != "yes" && answer != "YES" && answer != "Yes") {
        return "cancelled; nothing was changed";
    }
    return std::nullopt;
}

CommandResult RunFlash(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    // With empty hooks the file is judged here, no states are reported and no write is declined.
    return FlashReceiver(bus, options, env, s, {});
}

namespace {

// One flash of one receiver, in the order the user sees it: identify, judge the file, confirm, switch to boot
// mode, write (with verification and FINISH), and see the receiver back in normal mode. Each step returns
// false when the flash ends there, with the failure in `r`.
class FlashRun {
  public:
    // The boot timeout is converted once for both waits: 10.0 becomes ten seconds, truncated by
    // duration_cast to the clock's tick.
    FlashRun(HidBus& bus_, const Options& options_, Environment& env_, Streams& s_, const FlashHooks& hooks_)
        : bus(bus_),
          options(options_),
          env(env_),
          s(s_),
          hooks(hooks_),
          clock(bus_.GetClock()),
          timeout(std::chrono::duration_cast<Clock::Duration>(
              std::chrono::duration<double>(options_.bootTimeoutSeconds))),
          hid(bus_, DebugTo(options_, s_.Verbose())),
          protocol(hid) {
        // The file is named first so that even a run ending at Identify reports it.
        r.json["file"] = options.file;
    }

    bool Identify();
    bool JudgeFile();
    bool Confirm();
    bool EnterBootMode();
    bool Write();
    void ComeBack();
    CommandResult Result() { return std::move(r); }

  private:
    bool Stop(Failure failure, std::string error) {
        r = Fail(std::move(r), failure, std::move(error));
        return false;
    }
    void state(const std::string& what) const {
        if (hooks.state) {
            hooks.state(what);
        }
    }

    HidBus& bus;
    const Options& options;
    Environment& env;
    Streams& s;
    const FlashHooks& hooks;
    Clock& clock;
    const Clock::Duration timeout;
    CHid hid;
    UpdateProtocol protocol;
    CommandResult r;
    // Set by Identify. It decides whether Confirm consults beforeWriting and whether EnterBootMode
    // sends the boot request.
    bool startedInBoot = false;
    // Stays VERSION_UNSET for a receiver found already in boot mode, whose version cannot be read.
    uint32_t deviceVersion = VERSION_UNSET;
    const FileReport* file = nullptr;  // judged here (`ownFile`) or once for all receivers
    // Lives as long as the run because `file` may point into it.
    std::optional<FileReport> ownFile;
};

bool FlashRun::Identify() {
    // Identify: nothing here changes the receiver.
    state("identifying");
    // single=true: with several receivers present, one must be named.
    if (!LocateReceiver(bus, hid, options, true, r)) {
        return false;
    }
    r.json["receiver"] = ReceiverJson(hid);
    const ReceiverIdentity id = IdentifyForCli(hid, protocol, clock.Now(), env.interrupted);
    startedInBoot = id.mode == ReceiverMode::Boot;
    // The type is recorded only for a normal-mode receiver that answered; a boot-mode receiver's
    // version is set to null below.
    if (id.Answered() && !startedInBoot) {
        r.json["receiver"]["type"] = Hex(id.type, 4);
    }
    // A receiver of another type has its type recorded before Supported() rejects it.
    if (id.what == Identified::OtherType) {
        r.json["refused_type"] = Hex(id.type, 4);
    }
    if (!id.Supported()) {
        return Stop(IdentityFailureClass(id), IdentityFailureText(id, "identify"));
    }
    if (startedInBoot) {
        r.json["receiver"]["version"] = nullptr;
        s.human << "receiver: " << hid.DevicePath() << " (" << IdString(hid.DeviceIdentity())
                << "), already in boot mode: current version unknown\n";
    } else {
        deviceVersion = id.version;
        r.json["receiver"]["version"] = FormatVersionRecord(id.version);
        s.human << "receiver: " << hid.DevicePath() << " (" << IdString(hid.DeviceIdentity())
                << "), normal mode, "
                << "type " << Hex(id.type, 4) << ", version " << FormatVersionRecord(id.version) << '\n';
    }
    return true;
}

bool FlashRun::JudgeFile() {
    // Identify has already run, so a missing receiver is reported before the file is even read.
    file = hooks.judgedFile;
    if (!file) {
        ownFile = JudgeFlashFile(options, r);
        if (!ownFile) {
            return false;
        }
        file = &*ownFile;
    }
    AnnounceFlashFile(*file, options, s, r);
    return true;
}

bool FlashRun::Confirm() {
    // The hook is asked only in normal mode, where `deviceVersion` holds the receiver's real
    // version.
    if (!startedInBoot && hooks.beforeWriting) {
        if (auto decline = hooks.beforeWriting(deviceVersion)) {
            r.json["skipped"] = decline->result;
            // With Failure::None the run returns false without a failure, so the result is a
            // success that records "skipped".
            if (decline->failure == Failure::None) {
                s.human << decline->reason << '\n';
                return false;  // nothing written, and rightly so
            }
            return Stop(decline->failure, std::move(decline->reason));
        }
    }
    const FIRMWARE_HEADER& header = file->image.header;
    // A downgrade is warned about but not refused; the confirmation below still decides.
    if (!startedInBoot && CompareVersions(deviceVersion, header.version, header.beta) > 0) {
        s.human << "warning: the receiver's firmware " << FormatVersionRecord(deviceVersion)
                << " is newer than the file's " << FormatVersion(header.version, header.beta)
                << "; writing it downgrades the receiver\n";
    }
    s.human << ComposeConfirmation(header, deviceVersion, env.language());
    if (startedInBoot) {
        s.human << "(the receiver is in boot mode, so its current version is unknown)\n";
    }
    // --yes skips only the question; the confirmation text above is still shown.
    if (options.yes) {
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
        protocol.SendEnterBoot();
        // Taken after the request is sent, so the reported delay counts the switch alone.
        const auto asked = clock.Now();
        Clock::TimePoint appeared{};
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
                            "the receiver did not come back in boot mode within " + Seconds(timeout));
        }
        s.human << "boot mode: " << hid.DevicePath() << " (" << IdString(hid.DeviceIdentity()) << ") after "
                << Seconds(appeared - asked) << '\n';
        const ReceiverIdentity id = IdentifyForCli(hid, protocol, appeared, env.interrupted);
        // An Absent identity passes this check and is then refused by Supported() below.
        if (id.what != Identified::Absent && id.mode != ReceiverMode::Boot) {
            return Stop(Failure::NoReceiver,
                        "the receiver left boot mode again before it could be identified");
        }
        if (id.what == Identified::OtherType) {
            r.json["refused_type"] = Hex(id.type, 4);
        }
        if (!id.Supported()) {
            return Stop(IdentityFailureClass(id), IdentityFailureText(id, "boot mode"));
        }
    }
    // A receiver found in boot mode was identified (GET_TYPE) before anything was asked of the user.
    r.json["boot_path"] = hid.DevicePath();
    state("boot mode");
    return true;
}

bool FlashRun::Write() {
    // Write, verify, finish.
    CliView view({.human = &s.human,
                  .terminal = env.stdoutIsTerminal && !options.json,
                  .verbose = options.verbose,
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
    // `acceptedImage` exists because JudgeFile admits only accepted files.
    const RunOutcome outcome = procedure.WriteFirmware(*file->acceptedImage, view.StopToken());
    // Written before the outcome is checked, so a failed write still reports how far it got.
    r.json["write_length"] = outcome.writeLength;
    r.json["acknowledged"] = outcome.acknowledged;
    if (outcome.end == RunOutcome::End::Cancelled) {
        // The receiver is left in boot mode; the message says that flash recovers it.
        return Stop(Failure::Cancelled,
                    "interrupted before " + outcome.failure.action +
                        "; the receiver stays in boot mode, and running flash again recovers it");
    }
    if (outcome.end != RunOutcome::End::Succeeded) {
        const StepFailure& f = outcome.failure;
        // The failing step's number, name, action, cause and percent go into the JSON, and its
        // class into the failure.
        r.json["failure"] = {{"step", StepNumber(f.step)},  {"action", f.action},
                             {"reason", f.reason},          {"step_name", StepName(f.step)},
                             {"cause", CauseName(f.cause)}, {"percent", f.percent}};
        return Stop(FailureFor(f), f.Describe());
    }
    s.human << LoadText(TXT_UPGRADED, env.language()) << '\n';
    return true;
}

// Never fails the command. A receiver that does not come back or cannot be read only adds a
// warning.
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
                                       Seconds(timeout));
        return;
    }
    const ReceiverIdentity id = IdentifyForCli(hid, protocol, back, env.interrupted);
    // Access and open failures get their own wording, apart from a receiver that does not answer.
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
    ReceiverInfo info{id.type, id.version};
    const FIRMWARE_HEADER& header = file->image.header;
    // Low 16 bits against the file's version, high 16 against its beta: record 0x00010203 matches
    // version 0x0203 with beta 1.
    const bool matches = (info.version & 0xFFFF) == header.version && (info.version >> 16) == header.beta;
    r.json["new_version"] = FormatVersionRecord(info.version);
    r.json["new_version_record"] = info.version;
    r.json["version_matches"] = matches;
    s.human << "receiver back in normal mode: version " << FormatVersionRecord(info.version)
            << " (the file's is " << FormatVersion(header.version, header.beta) << ")\n";
    // A mismatch is a warning, not a failure.
    if (!matches) {
        r.warnings.push_back("the receiver reports version " + FormatVersionRecord(info.version) +
                             ", the file holds " + FormatVersion(header.version, header.beta));
    }
}

}  // namespace

CommandResult FlashReceiver(HidBus& bus, const Options& options, Environment& env, Streams& s,
                            const FlashHooks& hooks) {
    FlashRun run(bus, options, env, s, hooks);
    // `&&` stops at the first false step, and ComeBack runs only after a successful write.
    if (run.Identify() && run.JudgeFile() && run.Confirm() && run.EnterBootMode() && run.Write()) {
        run.ComeBack();
    }
    return run.Result();
}

}  // namespace vorlix::cli
