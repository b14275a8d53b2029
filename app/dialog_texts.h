#pragma once

#include <string>

namespace vorlix {

// Texts of the dialog that are not in the string table, in the user's UI language (Chinese for zh_CN, English
// for every other language, as LoadText chooses), in UTF-8. Every front end uses them.

// The question asked when the dialog is closed while an update runs.
std::string CloseDuringRunText();
// The captions of the message boxes' buttons, as the system would label them.
std::string OkButtonText();
std::string CancelButtonText();

}  // namespace vorlix
