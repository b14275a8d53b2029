/*
 * Turns a RunResult into the words of the station's records and of flash --all's table, decides
 * the failure a receiver counts with, and tallies results. RunSummary::Add hands each result to
 * StationCounts, keeps the worst counted failure by exit status, and names each receiver whose
 * counted failure is not None.
 */
#include "app/cli/run_result.h"

namespace vorlix::cli {

// NotFound, NoAccess, FileRejected and Failed break out to the shared "failed" after the switch,
// as would any value no case names.
const char* ResultWord(RunResult result) {
    switch (result) {
        case RunResult::Ok:
            return "ok";
        case RunResult::Unconfirmed:
            return "unconfirmed";
        case RunResult::Current:
            return "current";
        case RunResult::Newer:
            return "newer";
        case RunResult::Refused:
            return "refused";
        case RunResult::Busy:
            return "busy";
        case RunResult::Cancelled:
            return "cancelled";
        case RunResult::NotFound:
        case RunResult::NoAccess:
        case RunResult::FileRejected:
        case RunResult::Failed:
            break;
    }
    return "failed";
}

// Unconfirmed and Current read "ok" here, Newer reads "cancelled" and Refused "not found"; only
// Failed reaches the final "failed".
const char* TableWord(RunResult result) {
    switch (result) {
        case RunResult::Ok:
        case RunResult::Unconfirmed:
        case RunResult::Current:
            return "ok";
        case RunResult::Newer:
        case RunResult::Cancelled:
            return "cancelled";
        case RunResult::Refused:
        case RunResult::NotFound:
            return "not found";
        case RunResult::NoAccess:
            return "no access";
        case RunResult::Busy:
            return "busy";
        case RunResult::FileRejected:
            return "file rejected";
        case RunResult::Failed:
            break;
    }
    return "failed";
}

// Example: confirmed true and Unconfirmed gives Failure::Receiver whatever `flash` is; any other
// pairing returns `flash` unchanged.
Failure CountedFailure(RunResult result, Failure flash, bool confirmed) {
    return confirmed && result == RunResult::Unconfirmed ? Failure::Receiver : flash;
}

// Current and Newer both count as skipped; Unconfirmed and Cancelled fall to failed, so each Add
// raises exactly one count.
void StationCounts::Add(RunResult result) {
    switch (result) {
        case RunResult::Ok:
            ++ok;
            return;
        case RunResult::Current:
        case RunResult::Newer:
            ++skipped;
            return;
        case RunResult::Refused:
            ++refused;
            return;
        case RunResult::Busy:
            ++busy;
            return;
        case RunResult::Unconfirmed:
        case RunResult::Cancelled:
        case RunResult::NotFound:
        case RunResult::NoAccess:
        case RunResult::FileRejected:
        case RunResult::Failed:
            break;
    }
    ++failed;
}

void RunSummary::Add(const std::string& name, RunResult result, Failure counted) {
    m_counts.Add(result);
    // A later failure replaces the worst only when its exit status is strictly higher; ties keep
    // the first.
    if (ExitCode(counted) > ExitCode(m_worst)) {
        m_worst = counted;
    }
    // The name list follows the counted failure, not the result: an Unconfirmed receiver counted
    // with None is in counts.failed but not named here.
    if (counted != Failure::None) {
        m_failed.push_back(name);
    }
}

// Example: names "1-1" and "1-3", of 5, what "failed" gives "2 of 5 receivers failed: 1-1 1-3".
std::string RunSummary::FailedText(int of, const std::string& what) const {
    std::string text =
        std::to_string(m_failed.size()) + " of " + std::to_string(of) + " receivers " + what + ":";
    for (const auto& name : m_failed) {
        text += " " + name;
    }
    return text;
}

}  // namespace vorlix::cli
