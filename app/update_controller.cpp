#include "app/update_controller.h"

#include <algorithm>
#include <system_error>

#include "app/escape_guard.h"
#include "app/failure_messages.h"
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
    Guarded("handle the update button", [this] { DoBnClickedUsbUpdate(); });
}

void CUpdateController::OnRunEnded() {
    Guarded("look at the receiver after the update", [this] { DoRunEnded(); });
}

void CUpdateController::OnTimer() {
    Guarded("handle the timer", [this] { DoTimer(); });
}

void CUpdateController::DoInitDialog() {
    m_view.ShowUpgradedLabel(false);
    m_view.SetProgress(0);
    m_hid.SetNotifySink(this);
    m_DeviceVersion = {};
    QueryDevice(Why::Event);
    m_view.SetCaption(LoadText(TXT_TITLE, Language()));
}

bool CUpdateController::ButtonEnabled() const {
    if (m_running || m_leavingAfterSuccess) {
        return false;
    }
    switch (m_receiver.what) {
        case Identified::Supported:
        case Identified::NoAnswer:    // the button asks again
        case Identified::CannotOpen:  // likewise
            return true;
        case Identified::Absent:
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
    switch (m_receiver.what) {
        case Identified::AccessDenied:
            return m_accessNoticeShown ? AccessDeniedNotice(Language()) : std::string();
        case Identified::OtherType:
            return FillIn(LoadText(TXT_OTHER_TYPE, Language()), Hex(m_receiver.type, 4));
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
    if (!m_running && !m_waitingForBootMode) {
        m_lock.Release();  // nothing of ours runs on the receiver now
    }
    m_view.EnableUpdateButton(ButtonEnabled());
    if (std::string notice = Notice(); notice != m_noticeShown) {
        m_noticeShown = std::move(notice);
        m_view.ShowNotice(m_noticeShown);
    }
}

void CUpdateController::SetAbsent() {
    m_lock.Forget();
    m_receiver = {};
    m_identifyPending = false;
    m_leavingAfterSuccess = false;
    m_accessDenied = false;
    m_accessNoticeShown = false;
    UpdateWindow();
}

// The one look at the receiver present now; the state, the button and the notice follow from what it finds.
// A supported receiver in boot mode starts the update, except right after a run, where the button starts it.
void CUpdateController::QueryDevice(Why why) {
    if (m_running) {
        return;
    }
    // A boot-mode receiver that the user is waiting for (after the boot request, or the button in boot mode):
    // if it cannot be identified, they are told in a box as well as in the window.
    const bool userWaits = why == Why::UserWaits || m_waitingForBootMode;
    m_receiver = IdentifyReceiver(m_hid, m_protocol);
    m_identifyPending = false;
    m_leavingAfterSuccess = false;
    if (m_receiver.mode == ReceiverMode::Boot && m_receiver.what != Identified::Absent) {
        m_waitingForBootMode = false;  // it came
    }
    const bool sameReceiver = m_receiver.Key().SamePort(m_versionKey);
    if (m_receiver.what != Identified::Absent && !sameReceiver &&
        !(m_receiver.mode == ReceiverMode::Boot && userWaits)) {
        // A receiver on another port (or one whose port nobody can tell, unless it is the one that was just
        // asked to switch) is not the one that reported the version.
        m_DeviceVersion = {};
    }
    switch (m_receiver.what) {
        case Identified::Absent:
            SetAbsent();
            return;
        case Identified::AccessDenied:
            OnAccessDenied();
            UpdateWindow();
            return;
        case Identified::CannotOpen:
        case Identified::NoAnswer:
            OnAccessGranted();
            m_view.OnFailure(m_receiver.failure);
            UpdateWindow();
            if (userWaits && m_receiver.mode == ReceiverMode::Boot) {
                TellFailure(m_receiver.failure);
            }
            return;
        case Identified::OtherType:
            OnAccessGranted();
            m_DeviceVersion = {};
            m_view.DebugOutput("receiver at " + m_receiver.path + ": type " + Hex(m_receiver.type, 4) +
                               ", which this program cannot update\n");
            UpdateWindow();
            return;
        case Identified::Supported:
            OnAccessGranted();
            break;
    }
    if (m_receiver.mode == ReceiverMode::Normal) {
        m_DeviceVersion = m_receiver.version;
        m_versionKey = m_receiver.Key();
        UpdateWindow();
        return;
    }
    UpdateWindow();
    if (why != Why::AfterRun) {
        StartUpdateThread();
    }
}

void CUpdateController::OnDeviceChange(DeviceEvent event) {
    if (m_running) {
        // The update thread owns the receiver until it ends; OnRunEnded looks again.
        ++m_eventsDuringRun;
        return;
    }
    Guarded("handle a device event", [&] {
        switch (event) {
            case DeviceEvent::DevNodesChanged:
                if (!m_hid.CheckDevice()) {
                    SetAbsent();
                    m_view.SetCaption(LoadText(TXT_TITLE, Language()));
                } else if (!m_hid.DeviceKey().SameNode(m_receiver.Key())) {
                    // Another receiver than the one identified: nothing is known of it until it is looked at,
                    // on its arrival, which follows, or else on the next tick.
                    m_receiver = {};
                    m_identifyPending = true;
                    UpdateWindow();
                }
                return;
            case DeviceEvent::Arrival:
                QueryDevice(Why::Event);
                return;
            case DeviceEvent::RemoveComplete:
                if (!m_hid.CheckDevice()) {
                    SetAbsent();
                    m_view.DebugOutput(LoadText(TXT_TITLE, Language()));
                    m_view.SetCaption(LoadText(TXT_TITLE, Language()));
                }
                return;
        }
    });
}

void CUpdateController::DoBnClickedUsbUpdate() {
    if (m_running || !ButtonEnabled()) {
        return;
    }
    m_view.ShowUpgradedLabel(false);
    if (m_receiver.Supported() && m_receiver.mode == ReceiverMode::Normal) {
        if (!TakeLock()) {
            return;
        }
        m_protocol.SendEnterBoot();
        m_waitingForBootMode = true;
        m_bootRequestedAt = Now();
        return;
    }
    // In boot mode, where the boot request is ignored, the update itself starts (from the type query on); a
    // receiver that could not be identified is asked again.
    QueryDevice(Why::UserWaits);
}

void CUpdateController::DoTimer() {
    if (m_running) {
        return;
    }
    const auto now = Now();
    if (m_identifyPending) {
        QueryDevice(Why::Event);
    }
    if (m_waitingForBootMode && now - m_bootRequestedAt >= m_options.bootModeWait) {
        OnBootModeNotReached();
    }
    if (m_accessDenied) {
        if (!m_accessNoticeShown && now - m_accessDeniedSince >= m_options.accessGrace) {
            m_accessNoticeShown = true;
            UpdateWindow();
        }
        // Granting access changes nothing that enumeration sees, so without a udev event (no daemon, or a
        // permission changed by hand) only trying again notices it.
        if (now - m_accessTriedAt >= m_accessRetry) {
            m_accessTriedAt = now;
            QueryDevice(Why::Event);
        }
    }
}

void CUpdateController::OnAccessDenied() {
    m_accessTriedAt = Now();
    if (m_accessDenied) {
        // Told once; tried again from OnTimer, less often each time.
        m_accessRetry =
            std::min(m_accessRetry * 2, std::max(m_options.accessRetryLongest, m_options.accessRetry));
        return;
    }
    m_accessDenied = true;
    m_accessRetry = m_options.accessRetry;
    m_accessDeniedSince = m_accessTriedAt;
    m_view.OnFailure(m_receiver.failure);
    if (m_options.accessGrace <= Clock::Duration::zero()) {
        m_accessNoticeShown = true;
    }
}

void CUpdateController::OnAccessGranted() {
    if (!m_accessDenied) {
        return;
    }
    m_accessDenied = false;
    m_accessNoticeShown = false;
}

void CUpdateController::OnBootModeNotReached() {
    m_waitingForBootMode = false;
    const StepFailure failure{
        UpdateStep::BootMode, FailureCause::BootModeNotReached, "wait for the receiver in boot mode",
        "no receiver in boot mode " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_options.bootModeWait).count()) +
            " ms after the boot request"};
    // The receiver may be there in boot mode although no event said so: then it is identified, and the
    // update starts.
    if (m_hid.CheckDevice() && m_hid.DeviceMode() == ReceiverMode::Boot) {
        QueryDevice(Why::UserWaits);
        return;
    }
    m_view.OnFailure(failure);
    m_view.SetProgress(0);
    // Back to a button that does something: a receiver still in normal mode takes the request again; without
    // a receiver there is nothing to click.
    QueryDevice(Why::Event);
    TellFailure(failure);
}

bool CUpdateController::TakeLock() {
    if (m_lock.Take(m_hid.DevicePort(), m_hid.DevicePath(),
                    [this](const std::string& line) { m_view.DebugOutput(line); })) {
        if (std::string notice = Notice(); notice != m_noticeShown) {
            m_noticeShown = std::move(notice);  // no longer busy
            m_view.ShowNotice(m_noticeShown);
        }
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

void CUpdateController::StartUpdateThread() {
    if (m_running) {
        return;  // never two runs at once
    }
    if (m_thread.joinable()) {
        m_thread.join();  // an earlier run that ended; its end was already handled
    }
    if (!TakeLock()) {
        m_waitingForBootMode = false;
        return;
    }
    m_waitingForBootMode = false;
    // Disabled from here, the file dialog included, until the run has ended.
    m_view.EnableUpdateButton(false);
    const VersionRecord version = m_DeviceVersion;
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
    m_running = true;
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

void CUpdateController::DoRunEnded() {
    if (!m_running) {
        return;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_running = false;
    LookAgainAfterRun();
}

void CUpdateController::LookAgainAfterRun() {
    // Events during the run were put aside; the receiver may have left, come back in normal mode after
    // FINISH, or stayed in boot mode after a failure. A boot-mode receiver does not start a new run by itself
    // here: the button starts it.
    if (!m_hid.CheckDevice()) {
        SetAbsent();
        m_view.SetCaption(LoadText(TXT_TITLE, Language()));
        return;
    }
    if (m_receiver.Supported() && m_receiver.mode == ReceiverMode::Boot &&
        m_hid.DeviceKey().SameNode(m_receiver.Key())) {
        // The receiver the run was for, identified before it: a finished one is about to leave, one that
        // failed or was cancelled is offered again by the button.
        m_leavingAfterSuccess = LastOutcome().succeeded();
        UpdateWindow();
        return;
    }
    QueryDevice(Why::AfterRun);
}

RunOutcome CUpdateController::LastOutcome() const {
    std::lock_guard lock(m_outcomeMutex);
    return m_lastOutcome;
}

}  // namespace vorlix
