#pragma once

#include "app/win32/update_dlg.h"
#include "device/hid_bus.h"

namespace vorlix {

// The application: it builds the dialog over a bus, runs it modally, and the program ends when it closes.
class CUpdateApp {
  public:
    // Registers the common controls the dialog template uses (the progress bar).
    CUpdateApp();

    // Runs the dialog until the user closes it; the program's exit code.
    int InitInstance(HidBus& bus, LogSink log = nullptr, ControllerOptions options = {});
};

}  // namespace vorlix
