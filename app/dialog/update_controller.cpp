#include "app/dialog/update_controller.h"

#include <algorithm>
#include <system_error>

#include "app/dialog/failure_messages.h"
#include "app/escape_guard.h"
#include "firmware/version_text.h"
#include "text/texts.h"

namespace vorlix {

CUpdateController::CUpdateController(HidBus& bus, UpdateView& view, ControllerOptions options)
    : m_view(view),
      m_options(std::move(options)),
      m_hid(bus, [&view](const std::string& line) { view.DebugOutput(line); }),
      m_protocol(m_hid),
      m_update(m_hid, m_protocol, view, m_options.language),
      m_lock(m_options.locks) {}

CUpdateController::~CUpdateController() {
    if (m_thread.joinable()) {
        m_stop.RequestStop();
        m_thread.join();
    }
}

template <class F>
void CUpdateController::Guarded(const char* where, F&& body) {
    if (auto escaped = CatchEscaping(std::forward<F>(body))) {
        const StepFailure failure{UpdateStep::Identify, FailureCause::Internal, where, *escaped};
        m_view.OnFailure(failure);
        // Told like any other failure; the box itself must not throw out of here either.
        (void)CatchEscaping([&] { TellFailure(failure); });
    }
}

void CUpdateController::InitDialog() {
    Guarded("start", [this] { DoInitDialog(); });
}

void CUpdateController::DispatchDeviceEvents() {
    Guarded("handle a device event", [this] { m_hid.DispatchDeviceEvents(); });
}

void CUpdateController::OnBnClickedUsbUpdate() {
    Guarded("handle the update button", [this] { OnClick(); });
}

void CUpdateController::OnRunEnded() {
    Guarded("look at the receiver after the update", [this] { OnRunEnd(); });
}

void CUpdateController::OnTimer() {
    Guarded("handle the timer", [this] { OnTick(); });
}

void CUpdateController::DoInitDialog() {
    m_view.ShowUpgradedLabel(false);
    m_view.SetProgress(0);
    m_hid.SetNotifySink(this);
    m_version.record = {};
    Look(Why::Event);
    m_view.SetCaption(LoadText(TXT_TITLE, Language()));
}

CUpdateController::Presence* CUpdateController::CurrentPresence() {
    if (auto* idle = std::get_if<Idle>(&m_state)) {
        return &idle->presence;
    }
    if (auto* waiting = std::get_if<WaitingForBoot>(&m_state)) {
        return &waiting->presence;
    }
    return nullptr;
}

const CUpdateController::Presence* CUpdateController::CurrentPresence() const {
    return const_cast<CUpdateController*>(this)->CurrentPresence();
}

const CUpdateController::AccessDenial* CUpdateController::Denial() const {
    const Presence* presence = CurrentPresence();
    if (!presence) {
        return nullptr;
    }
    if (const auto* denied = std::get_if<Denied>(presence)) {
        return &denied->denial;
    }
    if (const auto* identifying = std::get_if<Identifying>(presence); identifying && identifying->denial) {
        return &*identifying->denial;
    }
    return nullptr;
}

void CUpdateController::SetPresence(Presence presence) {
    if (auto* waiting = std::get_if<WaitingForBoot>(&m_state)) {
        waiting->presence = std::move(presence);
    } else {
        m_state = Idle{std::move(presence)};
    }
}

const ReceiverIdentity& CUpdateController::Receiver() const {
    static const ReceiverIdentity none;
    struct Of {
        const ReceiverIdentity& operator()(const Absent&) const { return none; }
        const ReceiverIdentity& operator()(const Identifying&) const { return none; }
        const ReceiverIdentity& operator()(const Known& s) const { return s.receiver; }
        const ReceiverIdentity& operator()(const Denied& s) const { return s.receiver; }
        const ReceiverIdentity& operator()(const Idle& s) const { return std::visit(*this, s.presence); }
        const ReceiverIdentity& operator()(const WaitingForBoot& s) const {
            return std::visit(*this, s.presence);
        }
        const ReceiverIdentity& operator()(const Running& s) const { return s.receiver; }
        const ReceiverIdentity& operator()(const LeavingAfterSuccess& s) const { return s.receiver; }
    };
    return std::visit(Of{}, m_state);
}

bool CUpdateController::ButtonEnabled() const {
    if (!CurrentPresence()) {
        return false;  // running, or leaving after success
    }
    switch (Receiver().what) {
        case Identified::Supported:
        case Identified::NoAnswer:    // the button asks again
        case Identified::CannotOpen:  // likewise
            return true;
        case Identified::Absent:        // or not looked at yet
        case Identified::AccessDenied:  // tried again by the timer and on every event
        case Identified::OtherType:     // nothing that changes it is ever sent to it
            return false;
    }
    return false;
}

std::string CUpdateController::Notice() const {
    if (std::string busy = m_lock.Notice(Language()); !busy.empty()) {
        return busy;  // the button asks again
    }
    const ReceiverIdentity& receiver = Receiver();
    switch (receiver.what) {
        case Identified::AccessDenied:
            return Denial()->told ? AccessDeniedNotice(Language()) : std::string();
        case Identified::OtherType:
            return FillIn(LoadText(TXT_OTHER_TYPE, Language()), Hex(receiver.type, 4));
        case Identified::NoAnswer:
            return LoadText(TXT_NOT_ANSWERING, Language());
        case Identified::CannotOpen:
            return LoadText(TXT_OPEN_FAILED, Language());
        case Identified::Absent:
        case Identified::Supported:
            break;
    }
    return {};
}

void CUpdateController::UpdateWindow() {
    if (std::holds_alternative<Idle>(m_state) || std::holds_alternative<LeavingAfterSuccess>(m_state)) {
        m_lock.Release();  // nothing of ours runs on the receiver now
    }
    m_view.EnableUpdateButton(ButtonEnabled());
    ShowNoticeIfChanged();
}

void CUpdateController::ShowNoticeIfChanged() {
    if (std::string notice = Notice(); notice != m_noticeShown) {
        m_noticeShown = std::move(notice);
        m_view.ShowNotice(m_noticeShown);
    }
}

// The receiver is gone; a wait for boot mode goes on (it leaves on the way there).
void CUpdateController::SetAbsent() {
    m_lock.Forget();
    SetPresence(Absent{});
    UpdateWindow();
}

void CUpdateController::Look(Why why) {
    if (IsRunning()) {
        return;
    }
    // A boot-mode receiver that the user is waiting for (after the boot request, or the button in boot mode):
    // if it cannot be identified, they are told in a box as well as in the window.
    const bool userWaits = why == Why::UserWaits || WaitingForBootMode();
    const ReceiverIdentity found = IdentifyReceiver(m_hid, m_protocol);
    KeepVersionFor(found, userWaits);
    if (found.what == Identified::AccessDenied) {
        EnterDenied(found);
    } else if (found.what == Identified::Absent) {
        m_lock.Forget();
        SetPresence(Absent{});
    } else if (found.mode == ReceiverMode::Boot) {
        m_state = Idle{Known{found}};  // the receiver in boot mode came: the wait has ended
    } else {
        SetPresence(Known{found});
    }
    Found(found, why, userWaits);
}

// The window, and what follows from the receiver just identified: a supported one in boot mode starts the
// update, except right after a run, where the button starts it.
void CUpdateController::Found(const ReceiverIdentity& found, Why why, bool userWaits) {
    switch (found.what) {
        case Identified::Absent:
        case Identified::AccessDenied:
            break;
        case Identified::CannotOpen:
        case Identified::NoAnswer:
            m_view.OnFailure(found.failure);
            UpdateWindow();
            if (userWaits && found.mode == ReceiverMode::Boot) {
                TellFailure(found.failure);
            }
            return;
        case Identified::OtherType:
            m_view.DebugOutput("receiver at " + found.path + ": type " + Hex(found.type, 4) +
                               ", which this program cannot update\n");
            break;
        case Identified::Supported:
            UpdateWindow();
            if (found.mode == ReceiverMode::Boot && why != Why::AfterRun) {
                StartUpdateThread();
            }
            return;
    }
    UpdateWindow();
}

// A receiver on another port (or one whose port nobody can tell, unless it is the one that was just asked
// to switch) is not the one that reported the version.
void CUpdateController::KeepVersionFor(const ReceiverIdentity& found, bool userWaits) {
    if (found.what == Identified::Absent) {
        return;
    }
    if (found.what == Identified::OtherType ||
        (!found.Key().SamePort(m_version.from) && !(found.mode == ReceiverMode::Boot && userWaits))) {
        m_version.record = {};
    }
    if (found.Supported() && found.mode == ReceiverMode::Normal) {
        m_version = {found.version, found.Key()};
    }
}

// Told once; tried again from OnTick, less often each time, as long as the receiver is refused.
void CUpdateController::EnterDenied(const ReceiverIdentity& found) {
    const AccessDenial* before = Denial();
    const bool firstTime = !before;
    AccessDenial denial;
    if (before) {
        denial = *before;
        denial.retry =
            std::min(denial.retry * 2, std::max(m_options.accessRetryLongest, m_options.accessRetry));
    } else {
        denial.since = Now();
        denial.retry = m_options.accessRetry;
        denial.told = m_options.accessGrace <= Clock::Duration::zero();
    }
    denial.triedAt = Now();
    if (found.mode == ReceiverMode::Boot) {
        m_state = Idle{Denied{found, denial}};  // it came, if it was waited for
    } else {
        SetPresence(Denied{found, denial});
    }
    if (firstTime) {
        m_view.OnFailure(found.failure);
    }
}

void CUpdateController::OnDeviceChange(DeviceEvent event) {
    if (IsRunning()) {
        // The update thread owns the receiver until it ends; OnRunEnded looks again.
        ++m_eventsDuringRun;
        return;
    }
    Guarded("handle a device event", [&] {
        switch (event) {
            case DeviceEvent::DevNodesChanged:
                OnNodesChanged();
                return;
            case DeviceEvent::Arrival:
                Look(Why::Event);
                return;
            case DeviceEvent::RemoveComplete:
                OnRemoval();
                return;
        }
    });
}

void CUpdateController::OnNodesChanged() {
    if (!m_hid.CheckDevice()) {
        SetAbsent();
        m_view.SetCaption(LoadText(TXT_TITLE, Language()));
        return;
    }
    if (!m_hid.DeviceKey().SameNode(Receiver().Key())) {
        // Another receiver than the one identified: nothing is known of it until it is looked at, on its
        // arrival, which follows, or else on the next tick.
        const AccessDenial* denial = Denial();
        SetPresence(Identifying{denial ? std::optional(*denial) : std::nullopt});
        UpdateWindow();
    }
}

void CUpdateController::OnRemoval() {
    if (!m_hid.CheckDevice()) {
        SetAbsent();
        m_view.DebugOutput(LoadText(TXT_TITLE, Language()));
        m_view.SetCaption(LoadText(TXT_TITLE, Language()));
    }
}

void CUpdateController::OnClick() {
    if (!ButtonEnabled()) {
        return;  // running, leaving after success, or nothing to click
    }
    m_view.ShowUpgradedLabel(false);
    const ReceiverIdentity receiver = Receiver();
    if (receiver.Supported() && receiver.mode == ReceiverMode::Normal) {
        if (!TakeLock()) {
            return;
        }
        m_protocol.SendEnterBoot();
        m_state = WaitingForBoot{Now(), Known{receiver}};
        return;
    }
    // In boot mode, where the boot request is ignored, the update itself starts (from the type query on); a
    // receiver that could not be identified is asked again.
    Look(Why::UserWaits);
}

void CUpdateController::OnTick() {
    if (IsRunning()) {
        return;
    }
    const auto now = Now();
    if (const Presence* presence = CurrentPresence();
        presence && std::holds_alternative<Identifying>(*presence)) {
        Look(Why::Event);
    }
    if (const auto* waiting = std::get_if<WaitingForBoot>(&m_state);
        waiting && now - waiting->requestedAt >= m_options.bootModeWait) {
        OnBootModeNotReached();
    }
    Presence* presence = CurrentPresence();
    auto* denied = presence ? std::get_if<Denied>(presence) : nullptr;
    if (!denied) {
        return;
    }
    if (!denied->denial.told && now - denied->denial.since >= m_options.accessGrace) {
        denied->denial.told = true;
        UpdateWindow();
    }
    // Granting access changes nothing that enumeration sees, so without a udev event (no daemon, or a
    // permission changed by hand) only trying again notices it.
    if (now - denied->denial.triedAt >= denied->denial.retry) {
        denied->denial.triedAt = now;
        Look(Why::Event);
    }
}

void CUpdateController::OnBootModeNotReached() {
    m_state = Idle{std::move(std::get<WaitingForBoot>(m_state).presence)};
    const StepFailure failure{
        UpdateStep::BootMode, FailureCause::BootModeNotReached, "wait for the receiver in boot mode",
        "no receiver in boot mode " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_options.bootModeWait).count()) +
            " ms after the boot request"};
    // The receiver may be there in boot mode although no event said so: then it is identified, and the
    // update starts.
    if (m_hid.CheckDevice() && m_hid.DeviceMode() == ReceiverMode::Boot) {
        Look(Why::UserWaits);
        return;
    }
    m_view.OnFailure(failure);
    m_view.SetProgress(0);
    // Back to a button that does something: a receiver still in normal mode takes the request again; without
    // a receiver there is nothing to click.
    Look(Why::Event);
    TellFailure(failure);
}

bool CUpdateController::TakeLock() {
    if (m_lock.Take(m_hid.DevicePort(), m_hid.DevicePath(),
                    [this](const std::string& line) { m_view.DebugOutput(line); })) {
        ShowNoticeIfChanged();  // no longer busy
        return true;
    }
    UpdateWindow();  // the notice says who has it; the button asks again
    return false;
}

void CUpdateController::TellFailure(const StepFailure& failure) {
    // The log holds the failure the box names it for.
    if (m_options.recordFailure) {
        m_options.recordFailure(failure, m_hid.DevicePath());
    }
    if (auto text = FailureMessage(failure, m_options.supportLog, Language())) {
        m_view.ShowFailureMessage(*text, LoadText(TXT_TITLE, Language()));
    }
}

// Starts the run for the supported receiver in boot mode just identified (the state is idle with it).
void CUpdateController::StartUpdateThread() {
    if (m_thread.joinable()) {
        m_thread.join();  // an earlier run that ended; its end was already handled
    }
    if (!TakeLock()) {
        return;
    }
    // Disabled from here, the file dialog included, until the run has ended.
    m_view.EnableUpdateButton(false);
    const VersionRecord version = m_version.record;
    std::thread thread;
    StopSource stop;
    const auto escaped = CatchEscaping([&] {
        thread = std::thread([this, version, stop = stop.Token()] {
            RunOutcome outcome = RunOnWorker(version, stop);
            // Told while the run still holds the receiver, so that no device event acts behind the message.
            if (outcome.end != RunOutcome::End::Succeeded) {
                TellFailure(outcome.failure);
            }
            {
                std::lock_guard lock(m_outcomeMutex);
                m_lastOutcome = std::move(outcome);
            }
            m_view.OnRunEnded();
        });
    });
    if (escaped) {
        // No thread to be had: no run, and the controller must not wait for the end of one.
        const StepFailure failure{UpdateStep::Start, FailureCause::Internal, "start the update thread",
                                  *escaped};
        m_view.OnFailure(failure);
        UpdateWindow();
        TellFailure(failure);
        return;
    }
    // Only now does a run exist; its end (OnRunEnded) comes through this thread's event loop, after this.
    m_stop = stop;
    m_thread = std::move(thread);
    m_state = Running{Receiver()};
    ++m_runsStarted;
}

// The top of the update thread: whatever happens below, the run ends with an outcome and the front end hears
// of its end, so that the controller takes the receiver back.
RunOutcome CUpdateController::RunOnWorker(VersionRecord version, StopToken stop) {
    RunOutcome outcome;
    if (auto escaped = CatchEscaping([&] { outcome = m_update.RunUpdate(version, stop); })) {
        outcome.end = RunOutcome::End::Failed;
        outcome.failure = {UpdateStep::Start, FailureCause::Internal, "update thread", *escaped};
        m_view.OnFailure(outcome.failure);
        m_view.SetProgress(0);
    }
    return outcome;
}

void CUpdateController::RequestStop() {
    if (m_thread.joinable()) {
        m_stop.RequestStop();
    }
}

// Events during the run were put aside; the receiver may have left, come back in normal mode after FINISH,
// or stayed in boot mode after a failure. A boot-mode receiver does not start a new run by itself here: the
// button starts it.
void CUpdateController::OnRunEnd() {
    auto* running = std::get_if<Running>(&m_state);
    if (!running) {
        return;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    ReceiverIdentity receiver = std::move(running->receiver);
    m_state = Idle{Known{receiver}};
    if (!m_hid.CheckDevice()) {
        SetAbsent();
        m_view.SetCaption(LoadText(TXT_TITLE, Language()));
        return;
    }
    if (m_hid.DeviceKey().SameNode(receiver.Key())) {
        // The receiver the run was for, identified before it: a finished one is about to leave, one that
        // failed or was cancelled is offered again by the button.
        if (LastOutcome().succeeded()) {
            m_state = LeavingAfterSuccess{std::move(receiver)};
        }
        UpdateWindow();
        return;
    }
    Look(Why::AfterRun);
}

RunOutcome CUpdateController::LastOutcome() const {
    std::lock_guard lock(m_outcomeMutex);
    return m_lastOutcome;
}

}  // namespace vorlix
