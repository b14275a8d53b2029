/*
 * Helpers the command line uses around one receiver: naming its mode and identity, turning an
 * identification or an open that went wrong into a failure class and a line to print, and waiting
 * for the receiver to be listed in a given mode. IdentityFailureClass and IdentityFailureText
 * switch over the same cases, so a result's class and its message are chosen from the same
 * identification. WaitForReceiver polls through the CHid's own clock, both for the time and for
 * its sleeps.
 */
#include "app/cli/receiver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "firmware/version_text.h"
#include "res/udev_rule.h"

namespace vorlix::cli {

const char* ModeName(ReceiverMode mode) {
    return mode == ReceiverMode::Boot ? "boot" : "normal";
}

std::string IdString(const DEVICE_IDENTITY& id) {
    char s[16];
    // %04x pads each id to four hex digits: vendor 0x1d7a and product 0x3109 give "1d7a:3109".
    std::snprintf(s, sizeof s, "%04x:%04x", id.vendorId, id.productId);
    return s;
}

ReceiverIdentity IdentifyForCli(CHid& hid, UpdateProtocol& protocol, Clock::TimePoint appearedAt,
                                const std::function<bool()>& interrupted) {
    return IdentifyReceiver(hid, protocol, {.appearedAt = appearedAt, .interrupted = interrupted});
}

Failure IdentityFailureClass(const ReceiverIdentity& id) {
    switch (id.what) {
        case Identified::Supported:
            return Failure::None;
        case Identified::Absent:
        case Identified::OtherType:
            // A receiver that went away and one of another type both count as no receiver.
            return Failure::NoReceiver;
        case Identified::AccessDenied:
        case Identified::CannotOpen:
            // A failed open is classed by its open error, just as OpenFailureClass classes a
            // direct open.
            return OpenFailureClass(id.failure.openError);
        case Identified::NoAnswer:
            break;
    }
    // NoAnswer, and any value the switch does not list, is the receiver's failure.
    return Failure::Receiver;
}

std::string IdentityFailureText(const ReceiverIdentity& id, const std::string& what) {
    switch (id.what) {
        case Identified::Supported:
            return {};
        case Identified::Absent:
            return "the receiver went away";
        case Identified::OtherType:
            return "the receiver's type is " + Hex(id.type, 4) + ", not the supported " +
                   Hex(SUPPORTED_FW_TYPE, 4);
        case Identified::AccessDenied:
        case Identified::CannotOpen:
            return OpenFailureText(id.failure.openError, id.path);
        case Identified::NoAnswer:
            break;
    }
    // The `what` prefix appears only when it is given. With action "A" and reason "R", "identify"
    // gives "identify: A: R", while an empty `what` gives "A: R".
    return (what.empty() ? "" : what + ": ") + id.failure.action + ": " + id.failure.reason;
}

Failure OpenFailureClass(OpenError e) {
    if (e == OpenError::None) {
        return Failure::None;
    }
    // FailureFor picks the class from the step, the cause and the open error, as it would for any
    // other failed step.
    return FailureFor({.step = UpdateStep::Identify, .cause = FailureCause::Open, .openError = e});
}

std::string OpenFailureText(OpenError e, const std::string& path) {
    if (e == OpenError::PermissionDenied) {
        // The rule file and the reload command are adjacent string literals, joined to the
        // surrounding text at compile time.
        return std::string("permission denied opening ") + path + ": install the udev rule " +
               VORLIX_UDEV_RULE_FILE " (see README), then run: " VORLIX_UDEV_RELOAD_COMMAND +
               " (or replug the receiver)";
    }
    if (e == OpenError::NotFound) {
        return "the receiver at " + path + " went away before it could be opened";
    }
    return "cannot open the receiver at " + path + ": " + Describe(e);
}

WaitEnd WaitForReceiver(CHid& hid, ReceiverMode mode, Clock::Duration timeout,
                        const std::function<bool()>& interrupted, Clock::TimePoint& appearedAt) {
    Clock& clock = hid.GetClock();
    const auto deadline = clock.Now() + timeout;
    for (;;) {
        // The receiver is checked before the stop request and the deadline. A receiver already
        // present is therefore found even with a zero timeout or a stop already asked for.
        if (hid.CheckDevice() && hid.DeviceMode() == mode) {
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
        // The sleep never runs past the deadline. If an interval longer than what is left would
        // overshoot, it sleeps only the rest, and the next pass either finds the receiver or times
        // out.
        clock.SleepFor(std::min<Clock::Duration>(RESCAN_INTERVAL, deadline - now));
    }
}

}  // namespace vorlix::cli
