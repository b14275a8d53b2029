#include "app/qt/update_dlg.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <memory>

#include "app/qt/dialog_layout.h"
#include "app/qt/file_filter.h"
#include "app/qt/spoken_line.h"
#include "app/qt/update_log.h"
#include "text/texts.h"

// Failed steps (warnings) are shown by default; steps and debugger lines only when asked for.
Q_LOGGING_CATEGORY(lcUpdate, "vorlix.update", QtInfoMsg)

namespace vorlix {

namespace {

QString FromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

// The string table writes line breaks as "\r\n"; a label wants "\n".
QString LabelText(const std::string& s) {
    return FromUtf8(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// One line of the log without the line break the debugger-output lines end with.
QString LogLine(const std::string& s) {
    return FromUtf8(s).trimmed();
}

// What is heard of a line when it appears: its first line, the cause; the rest (a command to type, the steps)
// stays in the window for review.
QString FirstLine(const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// A failure box's text and, apart, the line that names the support log: a path a listener would hear group by
// group before reaching OK. The box keeps it behind its details button, to read or copy.
struct BoxText {
    QString text;
    QString details;
};

BoxText SplitSupportLine(const QString& text, uint16_t language) {
    const QString prefix = FromUtf8(LoadText(TXT_SUPPORT_LOG, language)).section(QStringLiteral("%1"), 0, 0);
    if (prefix.isEmpty()) {
        return {text, {}};
    }
    QStringList kept;
    QString details;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (details.isEmpty() && line.startsWith(prefix)) {
            details = line;
        } else {
            kept.append(line);
        }
    }
    return {kept.join(QLatin1Char('\n')).trimmed(), details};
}

// A box's text is also the description of its buttons: asking where the focus is (a button of the box) tells
// the text again. A screen reader says it once more after the button when the box opens.
void DescribeButtons(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        button->setAccessibleDescription(text);
    }
}

void LabelButtons(QMessageBox& box, uint16_t language) {
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
        ok->setText(FromUtf8(LoadText(TXT_OK, language)));
    }
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
        cancel->setText(FromUtf8(LoadText(TXT_CANCEL, language)));
    }
}

}  // namespace

CUpdateDlg::CUpdateDlg(HidBus& bus, QWidget* parent, ControllerOptions options) : QDialog(parent) {
    // A fixed frame with a caption and a close button, as the dialog template has it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8("仅支持"));
    setWindowIcon(DialogIcon());
    setFont(DialogFont());
    setSizeGripEnabled(false);
    setFixedSize(DialogUnits::ForFont(font()).ToPixels(dialog_template::kSize));
    CreateControls();
    m_view = std::make_unique<BridgedView>(
        *this,
        DialogBridge::Toolkit{.onDialogThread = [this] { return QThread::currentThread() == thread(); },
                              .wake =
                                  [this] {
                                      return QMetaObject::invokeMethod(
                                          this, [this] { m_view->RunQueued(); }, Qt::QueuedConnection);
                                  }},
        bus, std::move(options));
    connect(m_button, &QPushButton::clicked, this, [this] { Controller().OnBnClickedUsbUpdate(); });
}

// The view stops and joins a running update while the controls it uses are alive.
CUpdateDlg::~CUpdateDlg() = default;

void CUpdateDlg::CreateControls() {
    // In the template's order, which is also the tab order.
    const DialogUnits du = DialogUnits::ForFont(font());
    // Made first: the accessibility tree's view of the controls below (the bar's value, the info line's
    // relation) is its.
    m_spoken = new SpokenLine(this);
    m_voices = {m_spoken, new SpokenLine(this), new SpokenLine(this), new SpokenLine(this)};

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setGeometry(du.ToPixels(dialog_template::kProgress));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    m_button = new QPushButton(QStringLiteral("USB_Update"), this);
    m_button->setObjectName(QStringLiteral("usbUpdate"));
    m_button->setGeometry(du.ToPixels(dialog_template::kUpdateButton));
    m_button->setEnabled(false);

    m_upgraded = new QLabel(QStringLiteral("Firmware upgraded!"), this);
    m_upgraded->setObjectName(QStringLiteral("upgraded"));
    m_upgraded->setGeometry(du.ToPixels(dialog_template::kUpgradedLabel));
    m_upgraded->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Neither the info line nor the product note changes but for what the spoken line says: a screen reader
    // leaves them out when it reads the window again, on every return from a box (they stay there for
    // review). Told before they have a text, which is when the accessibility tree first asks for them.
    m_info = new QLabel(this);
    m_spoken->Speaks(m_info);
    m_info->setText(QString::fromUtf8("静态"));
    m_info->setObjectName(QStringLiteral("info"));
    m_info->setGeometry(du.ToPixels(dialog_template::kInfo));
    m_info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_info->setWordWrap(true);
    // The access notice names a command to copy (with the mouse and the context menu: a static text takes no
    // focus in the template's tab order).
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_info->setFocusPolicy(Qt::NoFocus);

    m_productNote = new QLabel(this);
    m_spoken->Speaks(m_productNote);
    m_productNote->setObjectName(QStringLiteral("productNote"));
    m_productNote->setGeometry(du.ToPixels(dialog_template::kProductNote));
    m_productNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    for (QLabel* label : {m_upgraded, m_info, m_productNote}) {
        label->setTextFormat(Qt::PlainText);
    }
}

void CUpdateDlg::InitDialog() {
    if (m_initialised) {
        return;
    }
    m_initialised = true;
    m_view->InitDialog();
}

void CUpdateDlg::SetUpAccessibility() {
    // The window's name is its caption, the button's and the labels' their texts; what is left are the bar,
    // which shows no text, and descriptions that say what a control is for.
    const uint16_t language = Language();
    m_progress->setAccessibleName(FromUtf8(LoadText(TXT_PROGRESS_NAME, language)));
    m_progress->setAccessibleDescription(FromUtf8(LoadText(TXT_PROGRESS_DESCRIPTION, language)));
    m_button->setAccessibleDescription(FromUtf8(LoadText(TXT_BUTTON_DESCRIPTION, language)));
    m_info->setAccessibleDescription(FromUtf8(LoadText(TXT_INFO_DESCRIPTION, language)));
    // The button is the one control that takes the focus; Space and Enter press it.
    m_button->setFocusPolicy(Qt::StrongFocus);
    m_button->setAutoDefault(true);
    m_button->setDefault(true);
}

void CUpdateDlg::Announce(QLabel* line, const QString& text) {
    if (line) {
        QAccessibleEvent changed(line, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    // A label's new text or showing is not spoken unless it has the focus; the spoken line is.
    m_voices[m_nextVoice]->Say(text);
    m_nextVoice = (m_nextVoice + 1) % m_voices.size();
}

void CUpdateDlg::SetText(Text control, const std::string& text) {
    switch (control) {
        case Text::UpdateButton:
            m_button->setText(FromUtf8(text));
            return;
        case Text::UpgradedLabel:
            m_upgraded->setText(FromUtf8(text));
            return;
        case Text::Info:
            m_info->setText(LabelText(text));
            return;
        case Text::ProductNote:
            m_productNote->setText(FromUtf8(text));
            return;
    }
}

void CUpdateDlg::ShowInfoLine(const std::string& text) {
    m_info->setText(LabelText(text));
    Announce(nullptr, FirstLine(m_info->text()));
}

void CUpdateDlg::WatchDeviceEvents(const DeviceMonitor& monitor) {
    if (const int fd = monitor.PollFd(); fd >= 0) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this,
                [this] { Controller().DispatchDeviceEvents(); });
    } else {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(monitor.PollInterval());
        connect(m_pollTimer, &QTimer::timeout, this, [this] { Controller().DispatchDeviceEvents(); });
        m_pollTimer->start();
    }
}

void CUpdateDlg::StartControllerTimer(std::chrono::milliseconds interval) {
    m_controllerTimer = new QTimer(this);
    m_controllerTimer->setInterval(interval);
    connect(m_controllerTimer, &QTimer::timeout, this, [this] { Controller().OnTimer(); });
    m_controllerTimer->start();
}

void CUpdateDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    InitDialog();
}

void CUpdateDlg::EnableUpdateButton(bool enable) {
    m_button->setEnabled(enable);
    if (enable) {
        m_progress->setFocusPolicy(Qt::NoFocus);
        m_progress->setAccessibleName(FromUtf8(LoadText(TXT_PROGRESS_NAME, Language())));
        // Where the keyboard can press it at once; a disabled button hands the focus back to the window,
        // which still takes Escape.
        m_button->setFocus(Qt::OtherFocusReason);
    }
}

void CUpdateDlg::SetCaption(const std::string& caption) {
    setWindowTitle(FromUtf8(caption));
}

void CUpdateDlg::SetProgress(int position) {
    m_progress->setValue(position);
    // The button is disabled for the write: the bar takes the focus, so that a screen reader reads its value
    // as it moves and on request, and its name says what is happening (a screen reader speaks a change of the
    // focused control's name even among the many events of a write).
    if (position > 0 && !m_writing) {
        m_writing = true;
        m_progress->setAccessibleName(FromUtf8(LoadText(TXT_WRITE_STARTED, Language())));
        m_progress->setFocusPolicy(Qt::TabFocus);
        m_progress->setFocus(Qt::OtherFocusReason);
    }
}

void CUpdateDlg::ShowUpgradedLabel(bool show) {
    m_upgraded->setVisible(show);
    if (show) {
        // Read while hidden, the line would stay hidden to a screen reader's review of the window.
        SpokenLine::Renew(m_upgraded);
        Announce(m_upgraded, m_upgraded->text());
    }
}

std::optional<std::string> CUpdateDlg::ChooseFile(const std::string& filter,
                                                  const std::string& initialFolder) {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(QtNameFilters(filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    // The filter's label is not its buddy in Qt's own dialog, so a screen reader would read the filter alone.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* typesLabel = dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
    if (types != nullptr && typesLabel != nullptr && typesLabel->buddy() == nullptr) {
        typesLabel->setBuddy(types);
    }
    if (!initialFolder.empty()) {
        dialog.setDirectory(FromUtf8(initialFolder));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
}

bool CUpdateDlg::Ask(Question question, const std::string& text, const std::string& caption) {
    const bool close = question == Question::Close;
    DialogBox box(close ? QMessageBox::Question : QMessageBox::NoIcon, FromUtf8(caption), FromUtf8(text),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(close ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    LabelButtons(box, Language());
    DescribeButtons(box, box.text());
    const int answer = box.exec();
    return close ? answer == QMessageBox::Ok : answer != QMessageBox::Cancel;
}

void CUpdateDlg::ShowBox(Box kind, const std::string& text, const std::string& caption) {
    if (m_writing && kind == Box::Message) {
        // The write ended well. The bar is back at 0 before a screen reader would read 100 (and the last
        // values may never have been drawn): while the box is up the bar's value reads 100 to it, and its
        // name says that all was written.
        m_progress->setAccessibleName(FromUtf8(LoadText(TXT_WRITE_DONE, Language())));
        SpokenLine::Hold(m_progress, 100);
    }
    const bool held = m_writing && kind == Box::Message;
    m_writing = false;
    const BoxText parts =
        kind == Box::Failure ? SplitSupportLine(LabelText(text), Language()) : BoxText{LabelText(text), {}};
    // A failure is an alert to the accessibility tree, as Qt has every message box; the others are dialogs.
    std::unique_ptr<QMessageBox> made =
        kind == Box::Failure ? std::make_unique<QMessageBox>(QMessageBox::Warning, FromUtf8(caption),
                                                             parts.text, QMessageBox::Ok, this)
                             : std::make_unique<DialogBox>(QMessageBox::NoIcon, FromUtf8(caption), parts.text,
                                                           QMessageBox::Ok, this);
    QMessageBox& box = *made;
    box.setTextFormat(Qt::PlainText);
    if (!parts.details.isEmpty()) {
        box.setDetailedText(parts.details);
    }
    LabelButtons(box, Language());
    DescribeButtons(box, parts.text);
    box.exec();
    if (held) {
        SpokenLine::Hold(m_progress, std::nullopt);
    }
}

void CUpdateDlg::CloseDialog() {
    reject();
}

void CUpdateDlg::DebugOutput(const std::string& line) {
    qCDebug(lcUpdate).noquote() << LogLine(line);
}

void CUpdateDlg::Log(Level level, const std::string& line) {
    switch (level) {
        case Level::Debug:
            qCDebug(lcUpdate).noquote() << FromUtf8(line);
            return;
        case Level::Info:
            qCInfo(lcUpdate).noquote() << FromUtf8(line);
            return;
        case Level::Warning:
            qCWarning(lcUpdate).noquote() << FromUtf8(line);
            return;
    }
}

void CUpdateDlg::reject() {
    if (m_view->MayCloseNow()) {
        QDialog::reject();
    }
}

void CUpdateDlg::closeEvent(QCloseEvent* event) {
    if (!m_view->MayCloseNow()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace vorlix
