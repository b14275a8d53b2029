#pragma once

#include <QApplication>

#include "app/update_controller.h"
#include "device/hid_bus.h"

namespace vorlix {

// The application: it builds the dialog over a bus, runs it modally, and the program ends when it closes.
class CUpdateApp {
  public:
    CUpdateApp(int& argc, char** argv);

    // Runs the dialog until the user closes it; the program's exit code.
    int InitInstance(HidBus& bus, ControllerOptions options = {});

  private:
    QApplication m_app;
};

}  // namespace vorlix
