#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <stop_token>

#include "device/clock.h"
#include "firmware/update_view.h"

namespace vorlix::cli {

// The update procedure's view on a console: a progress bar on a terminal or "progress N%" lines otherwise,
// the steps with -v, and the stop request when the user pressed Ctrl-C. Called on the thread that runs the
// procedure, which for the command line is its only thread.
class CliView final : public UpdateView {
  public:
    struct Options {
        std::ostream* human = nullptr;  // progress and messages
        bool terminal = false;          // draw a bar rather than print lines
        bool verbose = false;
        Clock* clock = nullptr;
        std::function<bool()> interrupted;
        // When set, steps and progress go here instead of to `human` (one receiver among several).
        std::function<void(UpdateStep step, const std::string& what)> onStep;
        std::function<void(uint32_t acknowledged, uint32_t total)> onTransfer;
    };

    explicit CliView(Options options);

    std::stop_token StopToken() const { return m_stop.get_token(); }
    const std::optional<StepFailure>& LastFailure() const { return m_failure; }

    void EnableUpdateButton(bool) override {}
    void SetCaption(const std::string&) override {}
    void SetProgress(int) override {}
    void ShowUpgradedLabel(bool) override {}
    std::optional<std::string> ChooseFirmwareFile(const std::string&, const std::string&) override;
    bool AskConfirmation(const std::string&, const std::string&) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void DebugOutput(const std::string& line) override;
    void OnStep(UpdateStep step, const std::string& what) override;
    void OnNote(UpdateStep step, const std::string& what) override;
    void OnTransfer(uint32_t acknowledged, uint32_t total) override;
    void OnFailure(const StepFailure& failure) override;

  private:
    void DrawBar(uint32_t acknowledged, uint32_t total, int percent);

    Options m_options;
    std::stop_source m_stop;
    std::optional<StepFailure> m_failure;
    int m_lastPercent = -1;
    bool m_barOpen = false;  // a bar is drawn and its line not ended yet
    Clock::TimePoint m_transferStart{};
};

}  // namespace vorlix::cli
