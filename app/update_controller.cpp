#include "app/update_controller.h"

#include <algorithm>
#include <system_error>

#include "app/escape_guard.h"
#include "app/failure_messages.h"
#include "text/texts.h"

namespace vorlix {

CUpdateController::CUpdateController(HidBus& bus, UpdateView& view, ControllerOptions options)
    : m_view(view),
      m_options(std::move(options)),
      m_hid(bus, [&view](const std::string& line) { view.DebugOutput(line); }),
      m_protocol(m_hid),
      m_update(m_hid, m_protocol, view, m_options.language) {}

CUpdateController::~CUpdateController() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

template <class F>
void CUpdateController::Guarded(const char* where, F&& body) {
    if (auto escaped = CatchEscaping(std::forward<F>(body))) {
        m_view.OnFailure({UpdateStep::Identify, FailureCause::Internal, where, *escaped});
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

void CUpdateController::DoInitDialog() {
    m_view.ShowUpgradedLabel(false);
    m_view.SetProgress(0);
    m_hid.SetNotifySink(this);
    m_DeviceVersion = VERSION_UNSET;
    if (m_hid.CheckDevice()) {
        QueryDevice();
        if (m_DeviceVersion != VERSION_UNSET) {
            m_view.EnableUpdateButton(true);
        }
    } else {
        m_view.EnableUpdateButton(false);
    }
    m_view.SetCaption(LoadText(TXT_TITLE, Language()));
}

void CUpdateController::QueryDevice() {
    if (m_running) {
        return;
    }
    const DEVICE_IDENTITY id = m_hid.DeviceIdentity();
    if (id.vendorId != HID_VENDOR_ID) {
        return;
    }
    if (id.productId != HID_PID_NORMAL && id.productId != HID_PID_BOOT) {
        return;
    }
    // A boot-mode receiver that the user is waiting for (after the boot request, or the button in boot mode):
    // if it cannot be identified, they are told, and the button asks again.
    const bool userWaits = id.productId == HID_PID_BOOT && (m_waitingForBootMode || m_userQuery);
    if (id.productId == HID_PID_BOOT) {
        m_waitingForBootMode = false;  // it came
    }
    auto notIdentified = [&](const StepFailure& failure) {
        m_view.OnFailure(failure);
        if (userWaits) {
            m_view.EnableUpdateButton(true);
            TellFailure(failure);
        }
    };
    if (!m_hid.OpenDevice()) {
        if (m_hid.LastOpenError() == OpenError::PermissionDenied) {
            OnAccessDenied();
        } else {
            notIdentified({UpdateStep::Identify, FailureCause::Open,
                           "open the receiver at " + m_hid.DevicePath(), Describe(m_hid.LastOpenError()),
                           m_hid.LastOpenError()});
        }
        return;
    }
    OnAccessGranted();
    if (id.productId == HID_PID_NORMAL) {
        ReceiverInfo info;
        if (auto e = QueryInfo(m_protocol, info); !e) {
            m_view.OnFailure({UpdateStep::Identify, CauseOf(e), "GET_INFO", e.Describe()});
            return;
        }
        m_DeviceVersion = info.version;
        if (info.type == SUPPORTED_FW_TYPE) {
            m_DeviceState = DEVSTATE_SUPPORTED;
            m_view.EnableUpdateButton(true);
        }
        return;
    }
    uint16_t type = 0;
    if (auto e = QueryType(m_protocol, type); !e) {
        notIdentified({UpdateStep::Identify, CauseOf(e), "GET_TYPE", e.Describe()});
        return;
    }
    if (type == SUPPORTED_FW_TYPE) {
        m_DeviceState = DEVSTATE_SUPPORTED;
        StartUpdateThread();
    }
}

void CUpdateController::OnDeviceChange(DeviceEvent event) {
    if (m_running) {
        // The update thread owns the receiver until it ends; OnRunEnded looks again.
        ++m_eventsDuringRun;
        return;
    }
    switch (event) {
        case DeviceEvent::DevNodesChanged:
            if (m_hid.CheckDevice()) {
                if (m_DeviceVersion != VERSION_UNSET && !m_accessDenied) {
                    m_view.EnableUpdateButton(true);
                }
            } else {
                OnAccessGranted();  // nothing left to be denied
                m_view.EnableUpdateButton(false);
                m_view.SetCaption(LoadText(TXT_TITLE, Language()));
            }
            return;
        case DeviceEvent::Arrival:
            if (m_hid.CheckDevice()) {
                QueryDevice();
            }
            return;
        case DeviceEvent::RemoveComplete:
            if (!m_hid.CheckDevice()) {
                OnAccessGranted();
                m_view.EnableUpdateButton(false);
                m_view.DebugOutput(LoadText(TXT_TITLE, Language()));
                m_view.SetCaption(LoadText(TXT_TITLE, Language()));
            }
            return;
    }
}

void CUpdateController::DoBnClickedUsbUpdate() {
    if (m_running) {
        return;
    }
    if (m_hid.DeviceIdentity().vendorId == HID_VENDOR_ID &&
        m_hid.DeviceIdentity().productId == HID_PID_BOOT) {
        // Already in boot mode, where the boot request is ignored: the update itself starts.
        m_view.ShowUpgradedLabel(false);
        m_userQuery = true;
        QueryDevice();
        m_userQuery = false;
        return;
    }
    if (m_DeviceState != DEVSTATE_SUPPORTED) {
        return;
    }
    m_protocol.SendEnterBoot();
    m_view.ShowUpgradedLabel(false);
    m_waitingForBootMode = true;
    m_bootRequestedAt = Now();
}

void CUpdateController::OnTimer() {
    if (m_running) {
        return;
    }
    const auto now = Now();
    if (m_waitingForBootMode && now - m_bootRequestedAt >= m_options.bootModeWait) {
        OnBootModeNotReached();
    }
    if (m_accessDenied) {
        if (!m_accessNoticeShown && now - m_accessDeniedSince >= m_options.accessGrace) {
            m_accessNoticeShown = true;
            m_view.ShowNotice(AccessDeniedNotice(Language()));
        }
        // Granting access changes nothing that enumeration sees, so without a udev event (no daemon, or a
        // permission changed by hand) only trying again notices it.
        if (now - m_accessTriedAt >= m_accessRetry) {
            m_accessTriedAt = now;
            if (m_hid.CheckDevice()) {
                QueryDevice();
            } else {
                OnAccessGranted();
            }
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
    m_view.OnFailure({UpdateStep::Identify, FailureCause::Open, "open the receiver at " + m_hid.DevicePath(),
                      Describe(OpenError::PermissionDenied), OpenError::PermissionDenied});
    m_view.EnableUpdateButton(false);
    if (m_options.accessGrace <= Clock::Duration::zero()) {
        m_accessNoticeShown = true;
        m_view.ShowNotice(AccessDeniedNotice(Language()));
    }
}

void CUpdateController::OnAccessGranted() {
    if (!m_accessDenied) {
        return;
    }
    m_accessDenied = false;
    if (m_accessNoticeShown) {
        m_accessNoticeShown = false;
        m_view.ShowNotice("");
    }
}

void CUpdateController::OnBootModeNotReached() {
    m_waitingForBootMode = false;
    const StepFailure failure{
        UpdateStep::BootMode, FailureCause::BootModeNotReached, "wait for the receiver in boot mode",
        "no receiver in boot mode " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_options.bootModeWait).count()) +
            " ms after the boot request"};
    m_view.OnFailure(failure);
    m_view.SetProgress(0);
    // Back to a button that does something: a receiver still in normal mode takes the request again, one in
    // boot mode starts the update; without a receiver there is nothing to click.
    if (!m_hid.CheckDevice()) {
        m_view.EnableUpdateButton(false);
    } else if (m_hid.DeviceIdentity().productId == HID_PID_NORMAL) {
        QueryDevice();
    } else {
        m_view.EnableUpdateButton(true);
    }
    TellFailure(failure);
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
    m_running = true;
    m_waitingForBootMode = false;
    const uint32_t version = m_DeviceVersion;
    try {
        m_thread = std::jthread([this, version](std::stop_token stop) {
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
    } catch (const std::system_error& e) {
        // No thread to be had: no run, and the controller must not wait for the end of one.
        m_running = false;
        const StepFailure failure{UpdateStep::Start, FailureCause::Internal, "start the update thread",
                                  e.what()};
        m_view.OnFailure(failure);
        TellFailure(failure);
        return;
    }
    ++m_runsStarted;
}

// The top of the update thread: whatever happens below, the run ends with an outcome and the front end hears
// of its end, so that the controller takes the receiver back.
RunOutcome CUpdateController::RunOnWorker(uint32_t version, std::stop_token stop) {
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
        m_thread.request_stop();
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
        m_view.EnableUpdateButton(false);
        m_view.SetCaption(LoadText(TXT_TITLE, Language()));
        return;
    }
    if (m_hid.DeviceIdentity().productId == HID_PID_NORMAL) {
        QueryDevice();
    } else if (!LastOutcome().succeeded()) {
        m_view.EnableUpdateButton(true);
    }
}

RunOutcome CUpdateController::LastOutcome() const {
    std::lock_guard lock(m_outcomeMutex);
    return m_lastOutcome;
}

}  // namespace vorlix
