// Start-up of the dialog: from main() to the dialog shown with a normal-mode receiver identified (the update
// button enabled), over the simulated receiver in real time. Run under QT_QPA_PLATFORM=offscreen; the process
// as a whole (exec to exit, peak memory) is measured by bench/startup.sh.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "app/qt/update_dlg.h"
#include "sim/sim_bus.h"

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    QApplication app(argc, argv);
    vorlix::sim::SimBus bus(vorlix::SystemClock());
    bus.AddReceiver({.deviceType = 0x600A, .version = 210});
    vorlix::CUpdateDlg dialog(bus);
    dialog.show();

    int exitCode = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dialog.isVisible() && dialog.UpdateButton()->isEnabled()) {
            const auto ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
            std::printf("dialog shown with the receiver identified after %.1f ms\n", ms.count());
            exitCode = 0;
            app.quit();
        }
    });
    poll.start(1);
    QTimer::singleShot(10'000, &app, [&] { app.quit(); });  // never wait forever
    app.exec();
    return exitCode;
}
