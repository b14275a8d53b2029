#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/results_file.h"

namespace vorlix::cli {

// What the operator of the station sees. On a terminal a board redrawn in place: a line for each finished
// receiver (kept, scrolling up), one for each in flight (port, bar, percent, what it is doing) and a status
// line with the counts. Elsewhere one line per event, for a log. Every worker calls in; one lock keeps the
// lines whole. On a terminal every line fits its width as it is when the line is drawn (a longer one is cut
// with an ellipsis), so that no line wraps and each redraw goes back over exactly the lines it drew.
class StationBoard {
  public:
    // `columns`: the terminal's width now (0 or unset: 80).
    StationBoard(std::ostream& out, bool terminal, std::function<int()> columns = {})
        : m_out(out), m_terminal(terminal), m_columns(std::move(columns)) {}

    void Arrived(const std::string& name, const std::string& node);
    void State(const std::string& name, const std::string& state);
    void Transfer(const std::string& name, int percent);
    void Finished(const StationRecord& record);
    // The status line: the counts, and what the station is waiting for.
    void Status(const StationCounts& counts, bool stopping);

    // A finished receiver's line: port, result, old -> new version, time and reason.
    static std::string ResultLine(const StationRecord& record);

  private:
    struct Slot {
        std::string state = "identifying";
        int percent = 0;
    };

    void DrawLocked();
    std::string StatusLocked() const;
    size_t WidthLocked() const;

    std::ostream& m_out;
    const bool m_terminal;
    const std::function<int()> m_columns;
    std::mutex m_mutex;
    std::map<std::string, Slot> m_inFlight;  // by port: the board's order
    std::vector<std::string> m_finished;     // lines not yet drawn above the live ones
    StationCounts m_counts;
    bool m_stopping = false;
    size_t m_liveLines = 0;  // lines of the board drawn below the finished ones last time
};

}  // namespace vorlix::cli
