#pragma once

#include <chrono>
#include <memory>

#include "device/hid_bus.h"

namespace vorlix {

class Win32HidApi;

// HidBus over SetupAPI and the HID class driver.
//  - Enumeration walks the present HID interfaces in SetupAPI's order and opens each one for reading and
//    writing to read its vendor and product IDs. An interface that cannot be opened so, or whose attributes
//    cannot be read, is left out: it cannot be the receiver.
//  - The interface detail buffer is sized by asking, once, and asked again when a path does not fit. An
//    interface whose detail keeps failing is given up after a few attempts instead of being asked forever.
//  - An open path holds two handles, both overlapped: one for output reports, one for input reports. A read
//    that times out is cancelled, and its buffer stays in place until the cancelled read has completed. A
//    write waits at most kWriteTimeout and is cancelled the same way when it has not completed by then: a
//    receiver that stops taking output reports fails the write (the exchange ends as for a receiver gone,
//    as a hidraw write does after the USB time-out), and no thread waits on it for good.
//  - A read whose event cannot be created waits out its time-out before it says "timed out", so that the
//    retry loops above it keep their pace and never spin.
//  - A read that completes with an error status is "gone", not a report: the buffer holds nothing of the
//    device's, and a receiver that left ends the exchange at once.
//  - An interface's port is the location path of the USB device above it (found up the device tree past the
//    USB interface node of a composite device), empty when there is none.
//  - Input reports come with their report ID first (0 for unnumbered ones), as the port wants them.
//  - Device events come from the system's notifications for the HID interface class, with a slow comparison
//    of enumerations beside them for a notice that never comes, or, when the system refuses them, from
//    comparing enumerations alone.
class Win32HidBus final : public HidBus {
  public:
    explicit Win32HidBus(std::unique_ptr<Win32HidApi> api, Clock& clock = SystemClock());
    ~Win32HidBus() override;

    std::optional<std::vector<HidInterfaceInfo>> Enumerate() override;
    OpenResult Open(const std::string& path) override;
    std::unique_ptr<DeviceMonitor> CreateMonitor() override;
    Clock& GetClock() override { return m_clock; }

    // How many times the detail of one interface is asked for before that interface is skipped.
    static constexpr int kDetailAttempts = 4;
    // The longest an output report may take: the USB time-out after which a hidraw write fails on Linux. A
    // report takes a few milliseconds; a receiver that has taken none in this time takes none.
    static constexpr std::chrono::milliseconds kWriteTimeout{5000};
    // How often the interfaces are compared beside the system's notifications.
    static constexpr std::chrono::milliseconds kBackstopRescan{2000};

    static OpenError FoldOpenError(unsigned long error);

  private:
    std::unique_ptr<Win32HidApi> m_api;
    Clock& m_clock;
};

}  // namespace vorlix
