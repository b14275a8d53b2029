#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// Texts of the dialog that are not in the string table, in this UI language (Chinese for zh_CN, English for
// every other language, as LoadText chooses), in UTF-8. Every front end uses them.

// The question asked when the dialog is closed while an update runs.
std::string CloseDuringRunText(uint16_t language);
// The captions of the message boxes' buttons, as the system would label them.
std::string OkButtonText(uint16_t language);
std::string CancelButtonText(uint16_t language);

}  // namespace vorlix
