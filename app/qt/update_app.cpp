/*
 * Sets up the Qt application with its name, desktop file name and window icon, then, when asked to
 * run, loads Qt's own translations for the chosen language and runs the update dialog modally over
 * the given bus. Whatever CatchEscaping reports as escaping the dialog is logged as critical and
 * makes the exit code 1; otherwise the code is 0.
 */
#include "app/qt/update_app.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>

#include "app/escape_guard.h"
#include "app/qt/dialog_layout.h"
#include "app/qt/update_dlg.h"
#include "app/qt/update_log.h"
#include "text/texts.h"

namespace vorlix {

CUpdateApp::CUpdateApp(int& argc, char** argv) : m_app(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("vorlix-update"));
    QApplication::setDesktopFileName(QStringLiteral("vorlix-update"));
    QApplication::setWindowIcon(DialogIcon());
}

bool LoadQtTranslations(QTranslator& translator, uint16_t language) {
    // The translator is removed first, so a call for another language leaves Qt in English even
    // after an earlier call installed Chinese.
    QCoreApplication::removeTranslator(&translator);
    if (language != LANG_ZH_CN) {
        return false;
    }
    // qtbase holds the file dialog's and the message box's texts; Debian installs it with the other catalogs.
    if (!translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qCWarning(lcUpdate) << "Qt's Chinese translations are not installed; its own buttons stay English";
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}

int CUpdateApp::InitInstance(HidBus& bus, ControllerOptions options) {
    // A language function set in the options takes precedence over the system UI language.
    LoadQtTranslations(m_qtTranslator, options.language ? options.language() : SystemUiLanguage());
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
