#pragma once

#include <QLoggingCategory>

// The dialog's log: failed steps with their reasons, the steps of a run, and the debugger-output lines.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
