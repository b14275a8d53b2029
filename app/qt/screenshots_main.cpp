// vorlix-dialog-screenshots OUTDIR: renders the dialog's states over the simulated receiver, in English and
// in Chinese (Qt's file dialog with Qt's own translations), to PNG files for the README and for review. Run
// it with QT_QPA_PLATFORM=offscreen. With QT_SCALE_FACTOR set (2 for a screen at 200 %) the pictures are
// taken at that scale and their names end in the percentage ("en-2-receiver-200.png").
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "app/qt/modal_script.h"
#include "app/qt/sample_firmware.h"
#include "app/qt/update_app.h"
#include "app/qt/update_dlg.h"
#include "device/clock.h"
#include "protocol/update_packet.h"
#include "sim/sim_bus.h"
#include "text/texts.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 60s;
// The version the receiver is at after the update: the sample image's.
constexpr uint16_t kNewVersion = 215;
const vorlix::sim::SimTiming kTiming{.frame = 0us, .prepareTime = 1ms, .reenumerateDelay = 20ms};

// The widget with a plain title bar above it, so that the caption shows in the picture. Drawn in the
// widget's own coordinates at the screen's pixel ratio.
QPixmap Framed(QWidget* w) {
    const QPixmap client = w->grab();
    const qreal ratio = client.devicePixelRatio();
    const QSize size = w->size();
    const QFontMetrics metrics(w->font());
    const int bar = metrics.height() + 10;
    QPixmap framed(QSize(size.width() + 2, size.height() + bar + 1) * ratio);
    framed.setDevicePixelRatio(ratio);
    framed.fill(QColor(0x8a, 0x8f, 0x96));
    QPainter p(&framed);
    p.fillRect(1, 1, size.width(), bar - 1, QColor(0xe8, 0xea, 0xed));
    const QIcon icon = w->windowIcon();
    int x = 6;
    if (!icon.isNull()) {
        p.drawPixmap(x, (bar - 16) / 2 + 1, icon.pixmap(QSize(16, 16), ratio));
        x += 22;
    }
    p.setFont(w->font());
    p.setPen(Qt::black);
    p.drawText(QRect(x, 1, size.width() - x, bar - 1), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
    p.drawPixmap(1, bar, client);
    return framed;
}

class Shooter {
  public:
    Shooter(QDir out, QString language) : m_out(std::move(out)), m_language(std::move(language)) {}

    bool Save(QWidget* w, const char* state) {
        const qreal ratio = w->devicePixelRatioF();
        const QString scale = ratio == 1 ? QString() : QStringLiteral("-%1").arg(qRound(ratio * 100));
        const QString name = QStringLiteral("%1-%2%3.png").arg(m_language, QLatin1String(state), scale);
        if (!Framed(w).save(m_out.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            m_ok = false;
            return false;
        }
        std::printf("%s\n", qPrintable(m_out.filePath(name)));
        return true;
    }
    bool Fail(const char* what) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(m_language), what);
        m_ok = false;
        return false;
    }
    bool ok() const { return m_ok; }

  private:
    QDir m_out;
    QString m_language;
    bool m_ok = true;
};

// Qt's own file dialog once it lists the image's folder, with the image chosen, saved as "12-file-dialog",
// then accepted. False (the step is offered the window again) while the folder is still being read.
bool ShootFileDialog(Shooter& shoot, QWidget* modal, const QString& firmware) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
    if (!model) {
        return false;
    }
    const QFileInfo image(firmware);
    if (!model->index(image.absoluteFilePath()).isValid() ||
        model->rowCount(model->index(image.absolutePath())) == 0) {
        return false;
    }
    dialog->selectFile(image.fileName());
    shoot.Save(dialog, "12-file-dialog");
    return vorlix::AcceptFileDialog(modal, firmware);
}

// How a failure box reads: an update that `config`'s receiver fails, up to the box, which is saved as
// `state`. `choose` is false where the failure comes before the file dialog (boot mode never reached).
bool ShootFailure(Shooter& shoot, const char* state, vorlix::sim::ReceiverConfig config,
                  vorlix::ControllerOptions options, bool choose, const QString& firmware) {
    vorlix::sim::SimBus bus(vorlix::SystemClock(), kTiming);
    bus.AddReceiver(std::move(config));
    options.supportLog = "/home/user/.local/state/vorlix-update/run-20261216-150512.jsonl";
    vorlix::CUpdateDlg dialog(bus, nullptr, options);
    dialog.show();
    if (!vorlix::WaitUntil([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeout)) {
        return shoot.Fail("the receiver was not identified");
    }
    vorlix::ModalScript script;
    if (choose) {
        script.Then([&](QWidget* modal) { return vorlix::AcceptFileDialog(modal, firmware); })
            .Then([&](QWidget* modal) {
                QMessageBox* box = vorlix::AsMessageBox(modal);
                if (!box) {
                    return false;
                }
                box->button(QMessageBox::Ok)->click();
                return true;
            });
    }
    script.Then([&](QWidget* modal) {
        QMessageBox* box = vorlix::AsMessageBox(modal);
        if (!box || box->icon() != QMessageBox::Warning) {
            return false;
        }
        shoot.Save(box, state);
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    dialog.UpdateButton()->click();
    if (!vorlix::WaitUntil([&] { return script.Done(); }, kTimeout)) {
        return shoot.Fail("no failure message");
    }
    vorlix::WaitUntil([&] { return !dialog.Controller().IsRunning(); }, kTimeout);
    return shoot.ok();
}

// The dialog with a receiver that this user may not open.
bool ShootAccessDenied(Shooter& shoot) {
    vorlix::sim::SimBus bus(vorlix::SystemClock(), kTiming);
    bus.AddReceiver({.permissionDenied = true});
    vorlix::CUpdateDlg dialog(bus, nullptr, {.accessGrace = 0ms});
    dialog.show();
    if (!vorlix::WaitUntil([&] { return dialog.Controller().AccessDenied(); }, kTimeout)) {
        return shoot.Fail("the receiver was opened after all");
    }
    vorlix::WaitUntil([] { return false; }, 100ms);  // the notice is queued to the label
    shoot.Save(&dialog, "7-access-denied");
    return shoot.ok();
}

// The dialog with a receiver of another type: its type named in the window, the button disabled.
bool ShootOtherType(Shooter& shoot) {
    vorlix::sim::SimBus bus(vorlix::SystemClock(), kTiming);
    bus.AddReceiver({.deviceType = 0x6009});
    vorlix::CUpdateDlg dialog(bus);
    dialog.show();
    if (!vorlix::WaitUntil(
            [&] { return dialog.Controller().Receiver().what == vorlix::Identified::OtherType; }, kTimeout)) {
        return shoot.Fail("the receiver of another type was not identified");
    }
    vorlix::WaitUntil([] { return false; }, 100ms);  // the notice is queued to the label
    shoot.Save(&dialog, "11-other-type");
    return shoot.ok();
}

bool ShootFailures(Shooter& shoot, const QString& firmware) {
    using vorlix::sim::FaultKind;
    bool ok = ShootAccessDenied(shoot);
    ok = ShootOtherType(shoot) && ok;
    ok = ShootFailure(shoot, "8-lost-chunk", {.faults = {{FaultKind::NoReply, vorlix::CMD_WRITE, 50}}}, {},
                      true, firmware) &&
         ok;
    ok = ShootFailure(shoot, "9-crc-mismatch", {.faults = {{FaultKind::CrcMismatch, vorlix::CMD_VERIFY, 0}}},
                      {}, true, firmware) &&
         ok;
    ok = ShootFailure(shoot, "10-no-boot-mode",
                      {.faults = {{FaultKind::Disconnect, vorlix::CMD_ENTER_BOOT, 0}}},
                      {.bootModeWait = 300ms}, false, firmware) &&
         ok;
    return ok;
}

bool ShootLanguage(const QDir& out, const char* locale, const char* language, const QString& firmware) {
    setenv("LANGUAGE", locale, 1);
    Shooter shoot(out, QString::fromLatin1(language));
    // Qt's texts (the file dialog's) in the same language, as the program loads them.
    QTranslator qtTexts;
    const uint16_t ui = vorlix::SystemUiLanguage();
    if (!vorlix::LoadQtTranslations(qtTexts, ui) && ui == vorlix::LANG_ZH_CN) {
        return shoot.Fail("Qt's Chinese translations are not installed");
    }

    {
        vorlix::sim::SimBus bus(vorlix::SystemClock(), kTiming);
        vorlix::CUpdateDlg dialog(bus);
        dialog.show();
        shoot.Save(&dialog, "1-no-receiver");
        dialog.hide();
    }

    vorlix::sim::SimBus bus(vorlix::SystemClock(), kTiming);
    // The answer to chunk 50 of 100 is late, so that the progress bar can be seen halfway.
    bus.AddReceiver({.version = 210,
                     .versionAfterFinish = kNewVersion,
                     .faults = {{vorlix::sim::FaultKind::Slow, vorlix::CMD_WRITE, 50, 1, 1500ms}}});
    vorlix::CUpdateDlg dialog(bus);
    dialog.show();
    if (!vorlix::WaitUntil([&] { return dialog.UpdateButton()->isEnabled(); }, kTimeout)) {
        return shoot.Fail("the receiver was not identified");
    }
    shoot.Save(&dialog, "2-receiver");

    vorlix::ModalScript script;
    script.Then([&](QWidget* modal) { return ShootFileDialog(shoot, modal, firmware); })
        .Then([&](QWidget* modal) {
            QMessageBox* box = vorlix::AsMessageBox(modal);
            if (!box) {
                return false;
            }
            shoot.Save(box, "3-confirmation");
            box->button(QMessageBox::Ok)->click();
            return true;
        });
    dialog.UpdateButton()->click();
    if (!vorlix::WaitUntil([&] { return script.Done() && dialog.Progress()->value() >= 50; }, kTimeout)) {
        return shoot.Fail("the transfer did not get halfway");
    }
    shoot.Save(&dialog, "4-progress");

    script.Then([&](QWidget* modal) {
        QMessageBox* box = vorlix::AsMessageBox(modal);
        if (!box) {
            return false;
        }
        shoot.Save(box, "5-success-message");
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    if (!vorlix::WaitUntil([&] { return script.Done() && dialog.UpgradedLabel()->isVisible(); }, kTimeout)) {
        return shoot.Fail("the update did not end with success");
    }
    // The upgraded window is the one the user is left with: the run over, the receiver back in normal mode
    // at the new version and the button enabled for it, the label still shown. Until then the button is
    // still the disabled one of the write.
    const auto upgraded = [&] {
        const vorlix::ReceiverIdentity& receiver = dialog.Controller().Receiver();
        return !dialog.Controller().IsRunning() && receiver.Supported() &&
               receiver.mode == vorlix::ReceiverMode::Normal &&
               receiver.version.VersionX100() == kNewVersion && dialog.UpdateButton()->isEnabled() &&
               dialog.UpgradedLabel()->isVisible();
    };
    if (!vorlix::WaitUntil(upgraded, kTimeout)) {
        return shoot.Fail("the receiver did not come back at 2.15 with the button enabled");
    }
    shoot.Save(&dialog, "6-upgraded");
    return ShootFailures(shoot, firmware);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlix-dialog-screenshots OUTDIR\n");
        return 2;
    }
    // Absolute: the file dialog's folder becomes the current directory below.
    const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir folder;
    const QString firmware = folder.filePath(QStringLiteral("vorlix-2.15.dat"));
    if (!folder.isValid() || !vorlix::WriteSampleFirmware(firmware, kNewVersion, 100 * 46)) {
        std::fprintf(stderr, "cannot write the sample firmware\n");
        return 1;
    }
    QDir::setCurrent(folder.path());
    bool ok = ShootLanguage(out, "en_US", "en", firmware);
    ok = ShootLanguage(out, "zh_CN", "zh", firmware) && ok;
    return ok ? 0 : 1;
}
