#pragma once

#include <QString>

namespace vorlix {

// Texts of the dialog that are not in the string table, in the user's UI language (Chinese for zh_CN, English
// for every other language, as LoadText chooses).

// The question asked when the dialog is closed while an update runs.
QString CloseDuringRunText();
// The captions of the message boxes' buttons, as the system would label them.
QString OkButtonText();
QString CancelButtonText();

}  // namespace vorlix
