#pragma once

#include <functional>
#include <iosfwd>
#include <optional>

#include "base/stop.h"
#include "device/clock.h"
#include "update/update_report.h"

namespace vorlix::cli {

// The update procedure's report on a console: a progress bar on a terminal or "progress N%" lines otherwise,
// the steps with -v, and the stop request when the user pressed Ctrl-C. Called on the thread that runs the
// procedure, which for the command line is its only thread.
class CliView final : public UpdateReport {
  public:
    struct Options {
        std::ostream* human = nullptr;  // progress and messages
        bool terminal = false;          // draw a bar rather than print lines
        bool verbose = false;
        std::ostream* verboseOut = nullptr;  // where the steps go with -v; nullptr: `human`
        Clock* clock = nullptr;
        std::function<bool()> interrupted;
        // When set, steps and progress go here instead of to `human` (one receiver among several).
        std::function<void(UpdateStep step, const std::string& what)> onStep;
        std::function<void(uint32_t acknowledged, uint32_t total)> onTransfer;
    };

    explicit CliView(Options options);

    vorlix::StopToken Stop() const { return m_stop.Token(); }

    void OnStep(UpdateStep step, const std::string& what) override;
    void OnNote(UpdateStep step, const std::string& what) override;
    void OnTransfer(uint32_t acknowledged, uint32_t total) override;
    void OnFailure(const StepFailure& failure) override;

  private:
    void DrawBar(uint32_t acknowledged, uint32_t total, int percent);
    std::ostream& Verbose() const;

    Options m_options;
    StopSource m_stop;
    int m_lastPercent = -1;
    bool m_barOpen = false;  // a bar is drawn and its line not ended yet
    Clock::TimePoint m_transferStart{};
};

}  // namespace vorlix::cli
