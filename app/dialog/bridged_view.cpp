/*
 * Connects the update controller to a toolkit's dialog widgets. Changes from the update thread go
 * through the DialogBridge's Run and SetProgress to the dialog's thread, and questions through its
 * Ask, which returns the user's answer or the given default. Debugger output and step, note,
 * transfer and failure lines go straight to the widgets, which take them from any thread. The
 * bridge is built with *m_controller, so it must follow the controller in member order.
 */
#include "app/dialog/bridged_view.h"

#include <utility>

#include "text/texts.h"

namespace vorlix {

namespace {

std::string StepLine(UpdateStep step, const std::string& what) {
    // Gives "step <StepNumber> <what>", the one form for debug and info lines.
    return "step " + std::to_string(StepNumber(step)) + " " + what;
}

}  // namespace

BridgedView::BridgedView(DialogWidgets& widgets, DialogBridge::Toolkit toolkit, HidBus& bus,
                         ControllerOptions options)
    : m_widgets(widgets),
      m_controller(std::make_unique<CUpdateController>(bus, *this, std::move(options))),
      m_bridge(std::move(toolkit), *m_controller) {}

BridgedView::~BridgedView() {
    // Order matters: abandoning first keeps a waiting question from holding up the update thread,
    // then the run is asked to stop, and the reset ends the controller while the widgets still
    // live.
    m_bridge.Abandon();
    m_controller->RequestStop();
    m_controller.reset();
}

void BridgedView::InitDialog() {
    const uint16_t language = m_controller->Language();
    if (ShowsProductNote(language)) {
        // Set only for the languages ShowsProductNote accepts; otherwise the control keeps its
        // text.
        m_widgets.SetText(DialogWidgets::Text::ProductNote, std::string(PRODUCT_NOTE));
    }
    m_widgets.ShowUpgradedLabel(false);
    m_widgets.SetText(DialogWidgets::Text::UpgradedLabel, LoadText(TXT_UPGRADED, language));
    m_widgets.SetText(DialogWidgets::Text::Info, LoadText(TXT_INSTRUCTIONS, language));
    m_widgets.SetProgress(0);
    m_widgets.SetText(DialogWidgets::Text::UpdateButton, LoadText(TXT_USB_UPDATE, language));
    m_widgets.SetUpAccessibility();

    // The search, the identification, the button and the caption; a receiver in boot mode starts the update.
    m_controller->InitDialog();
    if (const DeviceMonitor* monitor = m_controller->Monitor()) {
        m_widgets.WatchDeviceEvents(*monitor);
    } else {
        m_widgets.Log(DialogWidgets::Level::Warning,
                      "device notifications are not available; the receiver is looked for at start only");
    }
    // The timer starts only after the controller's InitDialog has run.
    m_widgets.StartControllerTimer(CONTROLLER_TICK);
}

bool BridgedView::MayCloseNow() {
    // Handed to the bridge, which decides whether to ask; the language is read only when the
    // question is put.
    auto ask = [this] {
        const uint16_t language = m_controller->Language();
        return m_widgets.Ask(DialogWidgets::Question::Close, LoadText(TXT_CLOSE_DURING_RUN, language),
                             LoadText(TXT_TITLE, language));
    };
    return m_bridge.MayCloseNow(
        ask, [this](const std::string& line) { m_widgets.Log(DialogWidgets::Level::Info, line); });
}

void BridgedView::EnableUpdateButton(bool enable) {
    // Each change is wrapped and handed to the bridge's Run; `enable` and `caption` are captured
    // by copy, so the lambda holds its own values.
    m_bridge.Run([this, enable] { m_widgets.EnableUpdateButton(enable); });
}

void BridgedView::SetCaption(const std::string& caption) {
    m_bridge.Run([this, caption] { m_widgets.SetCaption(caption); });
}

void BridgedView::SetProgress(int position) {
    // Progress goes through the bridge's own SetProgress, and the widgets get the position it
    // passes on as `shown`.
    m_bridge.SetProgress(position, [this](int shown) { m_widgets.SetProgress(shown); });
}

void BridgedView::ShowUpgradedLabel(bool show) {
    m_bridge.Run([this, show] { m_widgets.ShowUpgradedLabel(show); });
}

std::optional<std::string> BridgedView::ChooseFirmwareFile(const std::string& filter,
                                                           const std::string& initialFolder) {
    std::function<std::optional<std::string>()> ask = [this, filter, initialFolder] {
        return m_widgets.ChooseFile(filter, initialFolder);
    };
    // nullopt, the same as a cancel, is the answer when the bridge gives none.
    return m_bridge.Ask<std::optional<std::string>>(std::move(ask), std::nullopt);
}

bool BridgedView::AskConfirmation(const std::string& text, const std::string& caption) {
    // The selection writes the debugger line for a Cancel.
    std::function<bool()> ask = [this, text, caption] {
        return m_widgets.Ask(DialogWidgets::Question::Confirm, text, caption);
    };
    // false, the Cancel answer, when the bridge gives none.
    return m_bridge.Ask<bool>(std::move(ask), false);
}

void BridgedView::ShowBox(DialogWidgets::Box box, const std::string& text, const std::string& caption) {
    // Shown even when the user is closing: it says what became of the receiver.
    std::function<bool()> ask = [this, box, text, caption] {
        m_widgets.ShowBox(box, text, caption);
        return true;
    };
    // The box has no answer of its own; returning true lets it ride on Ask's bool form, and
    // evenWhenClosing lets it through while the dialog closes.
    m_bridge.Ask<bool>(std::move(ask), false, /*evenWhenClosing=*/true);
}

void BridgedView::ShowMessage(const std::string& text, const std::string& caption) {
    ShowBox(DialogWidgets::Box::Message, text, caption);
}

void BridgedView::ShowFailureMessage(const std::string& text, const std::string& caption) {
    ShowBox(DialogWidgets::Box::Failure, text, caption);
}

void BridgedView::ShowNotice(const std::string& text) {
    // In place of the instructions, which tell how to connect a receiver that is connected already.
    m_bridge.Run([this, text] {
        // An empty notice brings the instructions back, in the controller's language when it runs.
        m_widgets.ShowInfoLine(text.empty() ? LoadText(TXT_INSTRUCTIONS, m_controller->Language()) : text);
    });
}

void BridgedView::DebugOutput(const std::string& line) {
    // Straight to the widgets, not through the bridge.
    m_widgets.DebugOutput(line);
}

void BridgedView::OnStep(UpdateStep step, const std::string& what) {
    // Steps log at Debug, notes at Info and failures at Warning.
    m_widgets.Log(DialogWidgets::Level::Debug, StepLine(step, what));
}

void BridgedView::OnNote(UpdateStep step, const std::string& what) {
    m_widgets.Log(DialogWidgets::Level::Info, StepLine(step, what));
}

void BridgedView::OnTransfer(uint32_t acknowledged, uint32_t total) {
    // Only the byte counts go here; the bar moves through SetProgress.
    m_widgets.OnTransfer(acknowledged, total);
}

void BridgedView::OnFailure(const StepFailure& failure) {
    m_widgets.Log(DialogWidgets::Level::Warning, failure.Describe());
}

void BridgedView::OnRunEnded() {
    // The bridge gets both ends: the controller's own end of run, and closing the dialog for when
    // the user chose to close during the run.
    m_bridge.OnRunEnded([this] { m_controller->OnRunEnded(); }, [this] { m_widgets.CloseDialog(); });
}

}  // namespace vorlix
