// vorlix-update: the dialog over the receiver on this machine.
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dialog/support_log.h"
#include "app/qt/update_app.h"
#include "device/hidapi/hidapi_bus.h"
#include "device/receiver_lock.h"
#include "text/texts.h"
#include "version.h"

namespace {

// --help and --version answer before any window (or display) is needed; they are what its manual page is
// made from. Qt's own options (-platform, ...) pass through to QApplication as before.
constexpr const char* kHelp =
    "Updates the firmware of the Vorlix 2.4 GHz controller receiver in a dialog.\n"
    "Usage: vorlix-update [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  --help                      Print this help message and exit\n"
    "  --version                   Display program version information and exit\n";

// The exit code when there is no display to show the window on (documented in the manual page).
constexpr int kNoDisplayExit = 3;

// Said once, in the user's language, in place of Qt's abort when it cannot reach a display.
constexpr const char* kNoDisplayEnglish =
    "vorlix-update: the window needs a graphical session, and there is no display to show it on\n"
    "(neither DISPLAY nor WAYLAND_DISPLAY is set, or the display refused the connection).\n"
    "From a terminal, vorlix-fw does the same update, e.g.: vorlix-fw flash firmware.dat\n";
constexpr const char* kNoDisplayChinese =
    "vorlix-update：需要图形会话才能显示窗口，但没有可用的显示\n"
    "（未设置 DISPLAY 或 WAYLAND_DISPLAY，或显示服务器拒绝了连接）。\n"
    "在终端中可以用 vorlix-fw 完成同样的升级，例如：vorlix-fw flash 固件.dat\n";

[[noreturn]] void NoDisplay() {
    const bool chinese = vorlix::LanguageFromLocaleVariables() == vorlix::LANG_ZH_CN;
    std::fputs(chinese ? kNoDisplayChinese : kNoDisplayEnglish, stderr);
    std::fflush(stderr);
    std::_Exit(kNoDisplayExit);
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt ends the program with a fatal message when no platform plugin reaches a display; while the application
// is made, that message becomes the one above. Every other message goes where it went.
QtMessageHandler g_previousHandler = nullptr;
void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        NoDisplay();
    }
    if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorlix-update %s\n%s\n%s\n", VORLIX_VERSION, VORLIX_COPYRIGHT, VORLIX_LICENCE_LINE);
        return 0;
    }
    // With no platform named and no display in the environment, Qt would only fail; with either, it tries.
    if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
        NoDisplay();
    }
    g_previousHandler = qInstallMessageHandler(WhileStarting);
    vorlix::CUpdateApp app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    vorlix::HidapiBus bus(vorlix::MakeSystemHidrawApi());
    const vorlix::LoggedBus logged = vorlix::WithSupportLog(bus);
    if (!logged.log) {
        std::fprintf(stderr, "vorlix-update: no support log: %s\n", logged.error.c_str());
    }
    return app.InitInstance(
        *logged.bus, {.supportLog = logged.LogPath(),
                      .recordFailure = [&logged](const vorlix::StepFailure& f,
                                                 const std::string& path) { logged.RecordFailure(f, path); },
                      .locks = vorlix::MakeSystemReceiverLocks({"vorlix-update", ""})});
}
