/*
 * Turns a step failure into the user's message. The text is chosen by cause, and by file fault or
 * open error, with the percent reached filled in where the receiver stopped or vanished. The
 * support log's place follows when there is one. Also gives the platform's access-denied line and
 * the single "%1" substitution the texts rely on.
 */
#include "app/dialog/failure_messages.h"

#include <algorithm>

#include "text/texts.h"

namespace vorlix {

namespace {

// A negative percent shows as 0, e.g. -5 gives "0".
std::string Percent(const StepFailure& f) {
    return std::to_string(std::max(f.percent, 0));
}

std::optional<std::string> WhatHappened(const StepFailure& f, uint16_t language) {
    switch (f.cause) {
        // No message for these: nothing failed, the user cancelled, or the selection has already
        // shown the wrong-type message.
        case FailureCause::None:
        case FailureCause::Cancelled:
        case FailureCause::WrongType:
            return std::nullopt;
        case FailureCause::File:
            switch (f.fileFault) {
                case FileFault::EmptyBody:
                    return LoadText(TXT_FILE_EMPTY_BODY, language);
                case FileFault::OverBound:
                    return LoadText(TXT_FILE_TOO_LARGE, language);
                case FileFault::Unreadable:
                    // An unreadable file, like any fault value not listed, falls out of the inner
                    // switch to the unreadable text.
                    break;
            }
            return LoadText(TXT_FILE_UNREADABLE, language);
        case FailureCause::Open:
            return f.openError == OpenError::PermissionDenied ? AccessDeniedNotice(language)
                                                              : LoadText(TXT_OPEN_FAILED, language);
        case FailureCause::NoAnswer:
        case FailureCause::NotAcknowledged:
            return FillIn(LoadText(TXT_STOPPED_ANSWERING, language), Percent(f));
        case FailureCause::Gone:
            return FillIn(LoadText(TXT_RECEIVER_GONE, language), Percent(f));
        case FailureCause::CrcMismatch:
            return LoadText(TXT_VERIFY_FAILED, language);
        case FailureCause::BadReply:
            return LoadText(TXT_RECEIVER_REFUSED, language);
        case FailureCause::BootModeNotReached:
            return LoadText(TXT_NO_BOOT_MODE, language);
        case FailureCause::Internal:
            return LoadText(TXT_INTERNAL_ERROR, language);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FailureMessage(const StepFailure& failure, const std::string& supportLog,
                                          uint16_t language) {
    auto text = WhatHappened(failure, language);
    // There is nothing to append to without a text, and an empty log path adds no paragraph.
    if (text && !supportLog.empty()) {
        *text += "\r\n\r\n" + FillIn(LoadText(TXT_SUPPORT_LOG, language), supportLog);
    }
    return text;
}

std::string AccessDeniedNotice(uint16_t language) {
#ifdef _WIN32
    return LoadText(TXT_ACCESS_DENIED_WINDOWS, language);
#else
    return LoadText(TXT_ACCESS_DENIED_LINUX, language);
#endif
}

std::string FillIn(std::string text, const std::string& argument) {
    // Only the first "%1" is replaced; with none, the text comes back unchanged.
    if (const auto at = text.find("%1"); at != std::string::npos) {
        text.replace(at, 2, argument);
    }
    return text;
}

}  // namespace vorlix
