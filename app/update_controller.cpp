#include "app/update_controller.h"

#include <array>
#include <system_error>

#include "app/escape_guard.h"
#include "app/texts.h"
#include "protocol/le.h"

namespace vorlix {

CUpdateController::CUpdateController(HidBus& bus, UpdateView& view)
    : m_view(view),
      m_hid(bus, [&view](const std::string& line) { view.DebugOutput(line); }),
      m_protocol(m_hid),
      m_procedure(m_hid, m_protocol, view) {}

CUpdateController::~CUpdateController() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

template <class F>
void CUpdateController::Guarded(const char* where, F&& body) {
    if (auto escaped = CatchEscaping(std::forward<F>(body))) {
        m_view.OnFailure({0, where, *escaped});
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
    m_view.SetCaption(LoadText(TXT_TITLE));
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
    if (!m_hid.OpenDevice()) {
        m_view.OnFailure({0, "open the receiver at " + m_hid.DevicePath(), Describe(m_hid.LastOpenError())});
        return;
    }
    if (id.productId == HID_PID_NORMAL) {
        std::array<uint8_t, 8> info{};
        if (auto e = m_protocol.GetInfo(info.data(), 8); !e) {
            m_view.OnFailure({0, "GET_INFO", e.Describe()});
            return;
        }
        m_DeviceVersion = GetLe32(&info[4]) & 0x7FFFFFFF;
        if (GetLe16(&info[0]) == SUPPORTED_FW_TYPE) {
            m_DeviceState = DEVSTATE_SUPPORTED;
            m_view.EnableUpdateButton(true);
        }
        return;
    }
    std::array<uint8_t, 2> type{};
    if (auto e = m_protocol.GetType(type.data(), 2); !e) {
        m_view.OnFailure({0, "GET_TYPE", e.Describe()});
        return;
    }
    if (GetLe16(type.data()) == SUPPORTED_FW_TYPE) {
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
                if (m_DeviceVersion != VERSION_UNSET) {
                    m_view.EnableUpdateButton(true);
                }
            } else {
                m_view.EnableUpdateButton(false);
                m_view.SetCaption(LoadText(TXT_TITLE));
            }
            return;
        case DeviceEvent::Arrival:
            if (m_hid.CheckDevice()) {
                QueryDevice();
            }
            return;
        case DeviceEvent::RemoveComplete:
            if (!m_hid.CheckDevice()) {
                m_view.EnableUpdateButton(false);
                m_view.DebugOutput(LoadText(TXT_TITLE));
                m_view.SetCaption(LoadText(TXT_TITLE));
            }
            return;
    }
}

void CUpdateController::DoBnClickedUsbUpdate() {
    if (m_running || m_DeviceState != DEVSTATE_SUPPORTED) {
        return;
    }
    m_protocol.SendEnterBoot();
    m_view.ShowUpgradedLabel(false);
}

void CUpdateController::StartUpdateThread() {
    if (m_running) {
        return;  // never two runs at once
    }
    if (m_thread.joinable()) {
        m_thread.join();  // an earlier run that ended; its end was already handled
    }
    m_running = true;
    const uint32_t version = m_DeviceVersion;
    try {
        m_thread = std::jthread([this, version](std::stop_token stop) {
            RunOutcome outcome = RunOnWorker(version, stop);
            {
                std::lock_guard lock(m_outcomeMutex);
                m_lastOutcome = std::move(outcome);
            }
            m_view.OnRunEnded();
        });
    } catch (const std::system_error& e) {
        // No thread to be had: no run, and the controller must not wait for the end of one.
        m_running = false;
        m_view.OnFailure({0, "start the update thread", e.what()});
        return;
    }
    ++m_runsStarted;
}

// The top of the update thread: whatever happens below, the run ends with an outcome and the front end hears
// of its end, so that the controller takes the receiver back.
RunOutcome CUpdateController::RunOnWorker(uint32_t version, std::stop_token stop) {
    RunOutcome outcome;
    if (auto escaped = CatchEscaping([&] { outcome = m_procedure.RunUpdate(version, stop); })) {
        outcome.end = RunOutcome::End::Failed;
        outcome.failure = {0, "update thread", *escaped};
        m_view.OnFailure(outcome.failure);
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
    // here.
    if (!m_hid.CheckDevice()) {
        m_view.EnableUpdateButton(false);
        m_view.SetCaption(LoadText(TXT_TITLE));
        return;
    }
    if (m_hid.DeviceIdentity().productId == HID_PID_NORMAL) {
        QueryDevice();
    } else if (m_DeviceVersion != VERSION_UNSET && !LastOutcome().succeeded()) {
        m_view.EnableUpdateButton(true);
    }
}

RunOutcome CUpdateController::LastOutcome() const {
    std::lock_guard lock(m_outcomeMutex);
    return m_lastOutcome;
}

}  // namespace vorlix
