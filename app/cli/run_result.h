#pragma once

#include <string>
#include <vector>

#include "app/cli/exit_code.h"

namespace vorlix::cli {

// How one receiver's flash ended, in the one vocabulary of a run of several (flash --all, flash --watch).
enum class RunResult {
    Ok,            // written, verified, and back in normal mode with the file's version
    Unconfirmed,   // written and verified, but not seen back with the file's version
    Current,       // not written: it has the file's version already
    Newer,         // not written: its firmware is newer than the file's
    Refused,       // of another type, and left alone
    Busy,          // another program is updating it; nothing was sent to it
    Cancelled,     // stopped by a stop request
    NotFound,      // gone, or not back in boot mode in time
    NoAccess,      // present but not ours to open
    FileRejected,  // the file, as judged for this receiver
    Failed,        // the update failed at the receiver
};

// The word of the station's records, board and JSON lines: "ok", "unconfirmed", "current", "newer",
// "refused", "busy", "cancelled", and "failed" for every other failure.
const char* ResultWord(RunResult result);
// The word of flash --all's table, which names the failure's class ("not found", "no access", "file
// rejected") and reports the flash's own end: a receiver that was written is "ok" there, its return a
// warning of its own.
const char* TableWord(RunResult result);

// The failure a receiver counts with in its run's status. The station holds a receiver to its return with
// the file's version (`confirmed`): an unconfirmed one fails there; --all counts the flash's own end.
Failure CountedFailure(RunResult result, Failure flash, bool confirmed);

// What a station tallies: receivers written, failed (cancelled and unconfirmed ones among them), not written
// by the version rule, of another type, and busy.
struct StationCounts {
    int ok = 0;
    int failed = 0;
    int skipped = 0;
    int refused = 0;
    int busy = 0;  // another program was updating it

    void Add(RunResult result);
    int Handled() const { return ok + failed + skipped + refused + busy; }
};

// The end of a run of several: its worst failure (the highest exit status), the receivers that failed by
// name, in the order they were added, and the counts.
class RunSummary {
  public:
    void Add(const std::string& name, RunResult result, Failure counted);

    Failure Worst() const { return m_worst; }
    const StationCounts& Counts() const { return m_counts; }
    // "2 of 5 receivers <what>: 1-1 1-3"
    std::string FailedText(int of, const std::string& what) const;

  private:
    Failure m_worst = Failure::None;
    std::vector<std::string> m_failed;
    StationCounts m_counts;
};

}  // namespace vorlix::cli
