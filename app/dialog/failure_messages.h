#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/step_failure.h"

namespace vorlix {

// What a dialog tells the user about a failure of a run they started, in this UI language (line breaks as
// "\r\n", as in the string table), the same for every front end: what happened and what to do next, then the
// support log's place when there is one. Nothing for a cancel by the user, or for a wrong firmware type,
// which the selection has already told.
[[nodiscard]] std::optional<std::string> FailureMessage(const StepFailure& failure,
                                                        const std::string& supportLog, uint16_t language);

// The line in the window while the receiver is present but this user may not open it.
std::string AccessDeniedNotice(uint16_t language);

// `text` with "%1" replaced by `argument`.
std::string FillIn(std::string text, const std::string& argument);

}  // namespace vorlix
