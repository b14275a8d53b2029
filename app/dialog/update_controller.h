#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "app/dialog/close_policy.h"
#include "app/dialog/dialog_lock.h"
#include "app/dialog/dialog_update.h"
#include "app/dialog/selection.h"
#include "app/dialog/update_view.h"
#include "device/chid.h"
#include "protocol/update_protocol.h"
#include "text/texts.h"
#include "update/receiver_identity.h"

namespace vorlix {

// How often a front end calls the controller's OnTimer.
inline constexpr std::chrono::milliseconds CONTROLLER_TICK{250};

struct ControllerOptions {
    // The defaults are the ones every front end uses (update/receiver_identity.h); tests and demos shorten
    // them.
    Clock::Duration bootModeWait = BOOT_MODE_WAIT;
    Clock::Duration accessRetry = ACCESS_RETRY;
    Clock::Duration accessRetryLongest = ACCESS_RETRY_LONGEST;
    // How long "permission denied" after an arrival is taken for udev still applying the rule before the
    // window says so.
    Clock::Duration accessGrace = ACCESS_GRACE;
    // The support log the failure messages name; empty when there is none.
    std::string supportLog;
    // Writes a failure into that log (LoggedBus::RecordFailure), with the receiver's path; may be empty.
    std::function<void(const StepFailure& failure, const std::string& devicePath)> recordFailure;
    // The texts' UI language, asked afresh for every text.
    LanguageSource language = SystemUiLanguage;
    // One program per receiver: the locks taken before the boot request (device/receiver_lock.h); none in
    // tests that do not ask for them.
    std::shared_ptr<ReceiverLocks> locks = nullptr;
};

// Presence and mode of the receiver, the update button, and the update thread: the logic behind the dialog,
// free of any UI toolkit. All calls come from the thread that owns it (the UI thread), except that the update
// thread it starts reports through the UpdateView.
//
// While an update runs, that thread alone uses the CHid: device events are noted but touch nothing, the
// button stays disabled, and a second boot-mode arrival starts nothing. When the front end reports the end of
// the run (OnRunEnded), the thread is joined and the receiver looked at once more.
class CUpdateController final : public DeviceEventSink, public RunControl {
  public:
    CUpdateController(HidBus& bus, UpdateView& view, ControllerOptions options = {});
    ~CUpdateController() override;  // stops and joins a running update

    // The dialog's start: the search, the identification, the button. A receiver in boot mode starts the
    // update.
    void InitDialog();
    void OnDeviceChange(DeviceEvent event) override;
    // Normal mode: the boot request, and the wait for the receiver in boot mode begins. Boot mode (after a
    // failure, a cancel, or found so at start): the update itself, from the type query on.
    void OnBnClickedUsbUpdate();
    // The front end calls it every CONTROLLER_TICK: it ends the wait for boot mode when it has lasted too
    // long, and tries a receiver that may not be opened again.
    void OnTimer();

    bool IsRunning() const override { return std::holds_alternative<Running>(m_state); }
    // Asks a running update to stop at the next chunk boundary.
    void RequestStop() override;
    // Joins the update thread (waiting for it if it has not ended yet) and looks at the receiver again.
    void OnRunEnded();

    // For the front end's event loop: delivers waiting device events to this controller.
    void DispatchDeviceEvents();
    const DeviceMonitor* Monitor() const { return m_hid.Monitor(); }
    // The UI language now, for the front end's texts.
    uint16_t Language() const { return m_options.language(); }

    // The receiver present now, as it was last identified; the button and the notice follow from it.
    const ReceiverIdentity& Receiver() const;
    // The version of the supported receiver last identified in normal mode on the port of the one present
    // now (VERSION_UNSET when there is none), as its raw record: what the confirmation shows as the current
    // version.
    uint32_t DeviceVersion() const { return m_version.record.Raw(); }
    bool ButtonEnabled() const;
    std::string Notice() const;
    RunOutcome LastOutcome() const;
    uint32_t RunsStarted() const { return m_runsStarted; }
    uint32_t EventsDuringRun() const { return m_eventsDuringRun; }
    bool WaitingForBootMode() const { return std::holds_alternative<WaitingForBoot>(m_state); }
    // Whether the receiver is present but may not be opened (and the window says so once the grace passed).
    bool AccessDenied() const { return Denial() != nullptr; }

  private:
    // The state of the dialog: what it is doing, and what it knows of the receiver present now. One value,
    // changed only by the transitions below (one per event), on the UI thread.
    //
    // What is known of the receiver while no run holds it:
    struct Absent {};
    // A receiver that may not be opened: said in the window once the grace has passed, tried again from the
    // timer, less often each time.
    struct AccessDenial {
        Clock::TimePoint since;
        Clock::TimePoint triedAt;
        Clock::Duration retry{};
        bool told = false;
    };
    // A receiver other than the one identified was seen: nothing is known of it until it is looked at, on
    // its arrival or on the next tick. A denial in force goes on if this one is refused too (told once,
    // its retries as spaced as before).
    struct Identifying {
        std::optional<AccessDenial> denial;
    };
    // Looked at: ready in normal or in boot mode (Supported), or one the button can only ask again
    // (NoAnswer, CannotOpen), or one of another type.
    struct Known {
        ReceiverIdentity receiver;
    };
    struct Denied {
        ReceiverIdentity receiver;
        AccessDenial denial;
    };
    using Presence = std::variant<Absent, Identifying, Known, Denied>;

    // What the dialog is doing. The wait for boot mode holds what is seen meanwhile, for the receiver leaves
    // and comes back during it (and may be refused, or answer in normal mode, before it is in boot mode).
    struct Idle {
        Presence presence;
    };
    struct WaitingForBoot {
        Clock::TimePoint requestedAt;
        Presence presence;
    };
    // The update thread owns the receiver, a supported one in boot mode, until the run has ended.
    struct Running {
        ReceiverIdentity receiver;
    };
    // The run succeeded and the receiver, still in boot mode, is about to leave: nothing to click.
    struct LeavingAfterSuccess {
        ReceiverIdentity receiver;
    };
    using State = std::variant<Idle, WaitingForBoot, Running, LeavingAfterSuccess>;

    // The version a receiver reported in normal mode, and which receiver that was (SamePort): what the
    // confirmation shows as the current one once the same receiver is in boot mode.
    struct KnownVersion {
        VersionRecord record;
        ReceiverKey from;
    };

    // The entry points from the front end's event loop, each run through Guarded so that nothing thrown
    // below crosses the toolkit's loop.
    template <class F>
    void Guarded(const char* where, F&& body);
    void DoInitDialog();
    // The transitions, one per event.
    void OnNodesChanged();
    void OnRemoval();
    void OnClick();
    void OnTick();
    void OnRunEnd();
    // Why the receiver is looked at: who is waiting for the answer.
    enum class Why { Event, UserWaits, AfterRun };
    // The one look at the receiver present now (an arrival, a retry, the button); the state follows from
    // what it finds.
    void Look(Why why);
    void Found(const ReceiverIdentity& found, Why why, bool userWaits);
    void KeepVersionFor(const ReceiverIdentity& found, bool userWaits);
    void EnterDenied(const ReceiverIdentity& found);
    void OnBootModeNotReached();
    // What is known of the receiver, while no run holds it (nullptr otherwise).
    Presence* CurrentPresence();
    const Presence* CurrentPresence() const;
    const AccessDenial* Denial() const;
    // The receiver is seen so now: the wait for boot mode goes on, anything else is idle.
    void SetPresence(Presence presence);
    // The button and the notice, from the state.
    void UpdateWindow();
    void ShowNoticeIfChanged();
    void SetAbsent();
    RunOutcome RunOnWorker(VersionRecord version, StopToken stop);
    void StartUpdateThread();
    // Takes the receiver's lock before anything changes it; false, with the notice shown, when another
    // program has it.
    bool TakeLock();
    // The message for a failure of a run the user started, if it has one.
    void TellFailure(const StepFailure& failure);
    Clock::TimePoint Now() { return m_hid.GetClock().Now(); }

    UpdateView& m_view;
    const ControllerOptions m_options;
    CHid m_hid;
    UpdateProtocol m_protocol;
    DialogUpdate m_update;
    DialogLock m_lock;  // held from the boot request (or the start of a boot-mode run) to the end of the run

    State m_state = Idle{Absent{}};
    KnownVersion m_version;
    std::string m_noticeShown;  // the notice the window shows now

    std::thread m_thread;
    StopSource m_stop;  // the running thread's, fresh for each run
    mutable std::mutex m_outcomeMutex;
    RunOutcome m_lastOutcome;
    uint32_t m_runsStarted = 0;
    uint32_t m_eventsDuringRun = 0;
};

}  // namespace vorlix
