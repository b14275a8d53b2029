#include "app/qt/update_app.h"

#include <QIcon>

#include "app/escape_guard.h"
#include "app/qt/dialog_layout.h"
#include "app/qt/update_dlg.h"
#include "app/qt/update_log.h"

namespace vorlix {

CUpdateApp::CUpdateApp(int& argc, char** argv) : m_app(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("vorlix-update"));
    QApplication::setDesktopFileName(QStringLiteral("vorlix-update"));
    QApplication::setWindowIcon(DialogIcon());
}

int CUpdateApp::InitInstance(HidBus& bus, ControllerOptions options) {
    int code = 0;
    const auto escaped = CatchEscaping([&] {
        CUpdateDlg dialog(bus, nullptr, std::move(options));
        dialog.exec();
    });
    if (escaped) {
        qCCritical(lcUpdate).noquote() << QString::fromStdString(*escaped);
        code = 1;
    }
    return code;
}

}  // namespace vorlix
