#include "app/qt/update_app.h"

#include <QIcon>

#include "app/qt/update_dlg.h"

namespace vorlix {

CUpdateApp::CUpdateApp(int& argc, char** argv) : m_app(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("vorlix-update"));
    QApplication::setDesktopFileName(QStringLiteral("vorlix-update"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vorlix-update-32.png")));
}

int CUpdateApp::InitInstance(HidBus& bus, ControllerOptions options) {
    CUpdateDlg dialog(bus, nullptr, std::move(options));
    dialog.exec();
    return 0;
}

}  // namespace vorlix
