#pragma once

#include <QApplication>
#include <QTranslator>

#include "app/dialog/update_controller.h"
#include "device/hid_bus.h"

namespace vorlix {

// Qt's own texts (the file dialog, the standard buttons) in the dialog's language: for Chinese (PRC) the
// translator is loaded from Qt's translations and installed; for any other language it is taken out, and Qt
// speaks English. Whether it is installed.
bool LoadQtTranslations(QTranslator& translator, uint16_t language);

// The application: it builds the dialog over a bus, runs it modally, and the program ends when it closes.
class CUpdateApp {
  public:
    CUpdateApp(int& argc, char** argv);

    // Runs the dialog until the user closes it; the program's exit code.
    int InitInstance(HidBus& bus, ControllerOptions options = {});

  private:
    QApplication m_app;
    QTranslator m_qtTranslator;
};

}  // namespace vorlix
