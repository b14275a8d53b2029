#pragma once

#include "device/hid_bus.h"

namespace vorlix {

// Time for the browser build: the page has one thread, so a sleep hands it back to the browser (the module
// is built with ASYNCIFY) instead of spinning, and nothing else can notify a wait, which is a sleep too.
class BrowserClock final : public Clock {
  public:
    TimePoint Now() const override;
    void SleepFor(Duration d) override;
    void WaitUntil(TimePoint t, std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup) override;
};

// The HID devices this page was granted, through WebHID. The page's script (web/hid.js) holds the devices
// and their input reports; this side names each by the script's key ("webhid:3"). A read waits for the next
// input report, the device's disconnect or the time-out, whichever comes first, on the browser's event loop.
// The browser does not say where a device is plugged in, so `port` stays empty. Reports cross in the form
// hid_bus.h declares: report ID in byte 0, which WebHID takes and gives apart from the data.
class WebHidBus final : public HidBus {
  public:
    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
    OpenResult Open(const std::string& path) override;
    // Device changes reach the page's script as WebHID's connect and disconnect events.
    std::unique_ptr<DeviceMonitor> CreateMonitor() override { return nullptr; }
    Clock& GetClock() override { return m_clock; }

  private:
    BrowserClock m_clock;
};

}  // namespace vorlix
