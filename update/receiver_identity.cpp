/*
 * Identifies the receiver in one pass. It finds the receiver through CheckDevice and records its
 * mode, path and port. It then opens it, asks GET_INFO in normal mode or GET_TYPE in boot mode,
 * and compares the answered type with SUPPORTED_FW_TYPE. The helper Open retries a refused open
 * only within ACCESS_GRACE of appearedAt, so a caller without appearedAt gets one attempt. Each
 * early return leaves `what` and `failure` set for the stage that stopped it.
 */
#include "update/receiver_identity.h"

namespace vorlix {

namespace {

OpenError Open(CHid& hid, const IdentifyOptions& options) {
    Clock& clock = hid.GetClock();
    for (;;) {
        if (hid.OpenDevice()) {
            return OpenError::None;
        }
        const OpenError e = hid.LastOpenError();
        // Any error other than a refusal returns at once. So does a refusal with no appearedAt,
        // once the grace is spent, or when interrupted returns true. For example, a refusal 0.3s
        // after appearing sleeps 50ms and opens again.
        if (e != OpenError::PermissionDenied || !options.appearedAt ||
            clock.Now() - *options.appearedAt >= ACCESS_GRACE ||
            (options.interrupted && options.interrupted())) {
            return e;
        }
        clock.SleepFor(RESCAN_INTERVAL);
    }
}

}  // namespace

ReceiverIdentity IdentifyReceiver(CHid& hid, UpdateProtocol& protocol, const IdentifyOptions& options) {
    ReceiverIdentity id;
    if (!hid.CheckDevice()) {
        return id;
    }
    id.mode = hid.DeviceMode();
    id.path = hid.DevicePath();
    id.port = hid.DevicePort();
    if (const OpenError e = Open(hid, options); e != OpenError::None) {
        id.what = e == OpenError::PermissionDenied ? Identified::AccessDenied : Identified::CannotOpen;
        id.failure = {UpdateStep::Identify, FailureCause::Open, "open the receiver at " + id.path,
                      Describe(e), e};
        return id;
    }
    ExchangeResult asked;
    if (id.mode == ReceiverMode::Normal) {
        ReceiverInfo info;
        asked = QueryInfo(protocol, info);
        if (asked) {
            id.type = info.type;
            id.version = info.version;
        }
    } else {
        asked = QueryType(protocol, id.type);
    }
    if (!asked) {
        id.what = Identified::NoAnswer;
        id.failure = {UpdateStep::Identify, CauseOf(asked),
                      id.mode == ReceiverMode::Normal ? "GET_INFO" : "GET_TYPE", asked.Describe()};
        return id;
    }
    // Reached only after an answer, so `type` is the receiver's own.
    id.what = id.type == SUPPORTED_FW_TYPE ? Identified::Supported : Identified::OtherType;
    return id;
}

}  // namespace vorlix
