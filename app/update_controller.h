#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "app/close_policy.h"
#include "device/chid.h"
#include "firmware/selection.h"
#include "firmware/update_procedure.h"
#include "firmware/update_view.h"
#include "protocol/update_protocol.h"

namespace vorlix {

inline constexpr uint16_t DEVSTATE_INITIAL = 6;
inline constexpr uint16_t DEVSTATE_SUPPORTED = 5;

// Presence and mode of the receiver, the update button, and the update thread: the logic behind the dialog,
// free of any UI toolkit. All calls come from the thread that owns it (the UI thread), except that the update
// thread it starts reports through the UpdateView.
//
// While an update runs, that thread alone uses the CHid: device events are noted but touch nothing, the
// button stays disabled, and a second boot-mode arrival starts nothing. When the front end reports the end of
// the run (OnRunEnded), the thread is joined and the receiver looked at once more.
class CUpdateController final : public DeviceEventSink, public RunControl {
  public:
    CUpdateController(HidBus& bus, UpdateView& view);
    ~CUpdateController() override;  // stops and joins a running update

    // The dialog's start: the search, the identification, the button. A receiver in boot mode starts the
    // update.
    void InitDialog();
    void OnDeviceChange(DeviceEvent event) override;
    void OnBnClickedUsbUpdate();
    void QueryDevice();

    bool IsRunning() const override { return m_running; }
    // Asks a running update to stop at the next chunk boundary.
    void RequestStop() override;
    // Joins the update thread (waiting for it if it has not ended yet) and looks at the receiver again.
    void OnRunEnded();

    // For the front end's event loop: delivers waiting device events to this controller.
    void DispatchDeviceEvents();
    const DeviceMonitor* Monitor() const { return m_hid.Monitor(); }

    uint16_t DeviceState() const { return m_DeviceState; }
    uint32_t DeviceVersion() const { return m_DeviceVersion; }
    RunOutcome LastOutcome() const;
    uint32_t RunsStarted() const { return m_runsStarted; }
    uint32_t EventsDuringRun() const { return m_eventsDuringRun; }

  private:
    // The entry points from the front end's event loop, each run through Guarded so that nothing thrown
    // below crosses the toolkit's loop.
    template <class F>
    void Guarded(const char* where, F&& body);
    void DoInitDialog();
    void DoBnClickedUsbUpdate();
    void DoRunEnded();
    RunOutcome RunOnWorker(uint32_t version, std::stop_token stop);
    void StartUpdateThread();
    void LookAgainAfterRun();

    UpdateView& m_view;
    CHid m_hid;
    UpdateProtocol m_protocol;
    UpdateProcedure m_procedure;

    uint16_t m_DeviceState = DEVSTATE_INITIAL;
    uint32_t m_DeviceVersion = VERSION_UNSET;

    std::jthread m_thread;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_outcomeMutex;
    RunOutcome m_lastOutcome;
    uint32_t m_runsStarted = 0;
    uint32_t m_eventsDuringRun = 0;
};

}  // namespace vorlix
