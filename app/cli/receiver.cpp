#include "app/cli/receiver.h"

#include <algorithm>
#include <cstdio>

namespace vorlix::cli {

const char* ModeName(uint16_t productId) {
    return productId == HID_PID_BOOT ? "boot" : "normal";
}

std::string IdString(const DEVICE_IDENTITY& id) {
    char s[16];
    std::snprintf(s, sizeof s, "%04x:%04x", id.vendorId, id.productId);
    return s;
}

OpenError OpenReceiver(CHid& hid, Clock::TimePoint appearedAt, const std::function<bool()>& interrupted) {
    Clock& clock = hid.GetClock();
    for (;;) {
        if (hid.OpenDevice()) {
            return OpenError::None;
        }
        const OpenError e = hid.LastOpenError();
        if (e != OpenError::PermissionDenied || clock.Now() - appearedAt >= PERMISSION_GRACE ||
            (interrupted && interrupted())) {
            return e;
        }
        clock.SleepFor(RESCAN_INTERVAL);
    }
}

Failure OpenFailureClass(OpenError e) {
    if (e == OpenError::None) {
        return Failure::None;
    }
    return FailureFor({.step = UpdateStep::Identify, .cause = FailureCause::Open, .openError = e});
}

std::string OpenFailureText(OpenError e, const std::string& path) {
    if (e == OpenError::PermissionDenied) {
        return std::string("permission denied opening ") + path + ": install the udev rule " +
               UDEV_RULE_FILE + " (see README), then run: " + UDEV_RELOAD_COMMAND +
               " (or replug the receiver)";
    }
    if (e == OpenError::NotFound) {
        return "the receiver at " + path + " went away before it could be opened";
    }
    return "cannot open the receiver at " + path + ": " + Describe(e);
}

WaitEnd WaitForReceiver(CHid& hid, uint16_t productId, Clock::Duration timeout,
                        const std::function<bool()>& interrupted, Clock::TimePoint& appearedAt) {
    Clock& clock = hid.GetClock();
    const auto deadline = clock.Now() + timeout;
    for (;;) {
        if (hid.CheckDevice() && hid.DeviceIdentity().productId == productId) {
            appearedAt = clock.Now();
            return WaitEnd::Found;
        }
        if (interrupted && interrupted()) {
            return WaitEnd::Interrupted;
        }
        const auto now = clock.Now();
        if (now >= deadline) {
            return WaitEnd::TimedOut;
        }
        clock.SleepFor(std::min<Clock::Duration>(RESCAN_INTERVAL, deadline - now));
    }
}

}  // namespace vorlix::cli
