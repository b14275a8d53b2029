/*
 * Turns the update procedure's callbacks into console output: steps and notes with -v, a redrawn
 * bar or percent lines during the write, and fixed lines for verify and finish otherwise. The
 * write step resets the transfer clock and the last percent, which DrawBar's rate and the skipping
 * of repeated percents rely on. Ctrl-C is noticed in OnTransfer and becomes a stop request on the
 * token Stop() returns. An onTransfer callback takes progress away from the console entirely,
 * while onStep is called in addition to the console output.
 */
#include "app/cli/cli_view.h"

#include <cstdio>
#include <ostream>

#include "app/cli/progress_bar.h"
#include "update/update_procedure.h"

namespace vorlix::cli {

CliView::CliView(Options options) : m_options(std::move(options)) {}

std::ostream& CliView::Verbose() const {
    return m_options.verboseOut ? *m_options.verboseOut : *m_options.human;
}

void CliView::OnStep(UpdateStep step, const std::string& what) {
    if (step == UpdateStep::Write) {
        m_transferStart = m_options.clock->Now();
        m_lastPercent = -1;
    }
    if (m_options.onStep) {
        m_options.onStep(step, what);
    }
    if (m_options.verbose) {
        Verbose() << "step " << StepNumber(step) << ": " << what << '\n';
        return;
    }
    if (step == UpdateStep::Verify) {
        *m_options.human << "verifying...\n";
    } else if (step == UpdateStep::Finish) {
        *m_options.human << "verified: the receiver's CRC-16 matches the file's\n";
    }
}

void CliView::OnNote(UpdateStep step, const std::string& what) {
    if (m_options.verbose) {
        Verbose() << "step " << StepNumber(step) << ": " << what << '\n';
    }
}

void CliView::OnTransfer(uint32_t acknowledged, uint32_t total) {
    // The interrupt is polled on each transfer report and turned into a stop request, which the
    // procedure sees through Stop()'s token.
    if (m_options.interrupted && m_options.interrupted()) {
        m_stop.RequestStop();
    }
    if (m_options.onTransfer) {
        m_options.onTransfer(acknowledged, total);
        return;
    }
    const int percent = UpdateProcedure::ProgressPosition(acknowledged, total);
    if (percent == m_lastPercent) {
        return;
    }
    m_lastPercent = percent;
    if (m_options.terminal) {
        DrawBar(acknowledged, total, percent);
    } else {
        *m_options.human << "progress " << percent << "%\n";
    }
}

void CliView::DrawBar(uint32_t acknowledged, uint32_t total, int percent) {
    const double seconds = std::chrono::duration<double>(m_options.clock->Now() - m_transferStart).count();
    std::string rate = TransferRate(acknowledged, seconds);
    if (rate.empty()) {
        rate = "-- KiB/s";
    }
    char line[160];
    std::snprintf(line, sizeof line, "\r%s %3d%%  %u/%u bytes  %s  ", ProgressBar(percent, 30).c_str(),
                  percent, acknowledged, total, rate.c_str());
    *m_options.human << line;
    // The bar's line stays open until every byte is acknowledged, then ends with a newline;
    // otherwise OnFailure ends it, so later messages start on a fresh line.
    m_barOpen = acknowledged < total;
    if (!m_barOpen) {
        *m_options.human << '\n';
    }
    m_options.human->flush();
}

void CliView::OnFailure(const StepFailure& /*failure*/) {
    // The failure itself is the command's to tell; here only the bar's line is ended.
    if (m_barOpen) {
        *m_options.human << '\n';
        m_barOpen = false;
    }
}

}  // namespace vorlix::cli
