#include "app/dialog/dialog_update.h"

#include "app/dialog/selection.h"

namespace vorlix {

namespace {

// The write's report as the dialog shows it: the widgets follow each step, then the view hears of it.
class WidgetsFollowTheWrite final : public UpdateReport {
  public:
    explicit WidgetsFollowTheWrite(UpdateView& view) : m_view(view) {}

    void OnStep(UpdateStep step, const std::string& what) override {
        if (step == UpdateStep::Open) {
            m_view.EnableUpdateButton(false);  // no second run while this one goes on
        } else if (step == UpdateStep::Write) {
            m_view.SetProgress(0);
        }
        m_view.OnStep(step, what);
    }
    void OnNote(UpdateStep step, const std::string& what) override { m_view.OnNote(step, what); }
    void OnTransfer(uint32_t acknowledged, uint32_t total) override {
        m_view.SetProgress(UpdateProcedure::ProgressPosition(acknowledged, total));
        m_view.OnTransfer(acknowledged, total);
    }
    void OnFailure(const StepFailure& failure) override {
        // Whatever stopped the write, the bar does not stay where it was.
        m_view.SetProgress(0);
        m_view.OnFailure(failure);
    }

  private:
    UpdateView& m_view;
};

}  // namespace

RunOutcome DialogUpdate::RunUpdate(VersionRecord deviceVersion, StopToken stop) {
    Selection s = SelectFirmware(m_view, SUPPORTED_FW_TYPE, deviceVersion, m_language);
    if (!s.chosen) {
        RunOutcome r;
        r.end = RunOutcome::End::NotSelected;  // nothing was sent, whatever the cause
        r.failure = s.failure;
        m_view.OnFailure(r.failure);
        return r;
    }

    WidgetsFollowTheWrite report(m_view);
    UpdateProcedure procedure(m_hid, m_protocol, report);
    RunOutcome r =
        s.image ? procedure.WriteFirmware(*s.image, stop) : procedure.RefuseFirmware(*s.refused, stop);
    if (r.succeeded()) {
        m_view.SetProgress(0);
        m_view.ShowMessage("\n " + LoadText(TXT_UPGRADED, m_language()) + " \n",
                           LoadText(TXT_TITLE, m_language()));
        m_view.ShowUpgradedLabel(true);
        m_view.EnableUpdateButton(false);
    }
    return r;
}

}  // namespace vorlix
