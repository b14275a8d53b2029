#include "app/cli/flash_all.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "app/cli/file_check.h"
#include "app/cli/receiver.h"
#include "app/cli/receiver_locator.h"
#include "app/cli/text_table.h"
#include "firmware/update_procedure.h"

namespace vorlix::cli {

namespace {

// One line per receiver: on a terminal the lines are drawn once and then rewritten in place; otherwise each
// change of a receiver's percentage is one "progress PORT N%" line. Every worker calls in; one lock keeps the
// lines whole.
class ProgressBoard {
  public:
    ProgressBoard(std::ostream& out, bool terminal, Clock& clock,
                  const std::vector<HidInterfaceInfo>& receivers)
        : m_out(out), m_terminal(terminal), m_clock(clock) {
        for (const auto& r : receivers) {
            m_slots.push_back({r.port.empty() ? r.path : r.port});
        }
        std::lock_guard lock(m_mutex);
        DrawLocked();
    }

    void State(size_t i, const std::string& state) {
        std::lock_guard lock(m_mutex);
        Slot& slot = m_slots[i];
        slot.state = state;
        if (state == "writing") {
            slot.writeStart = m_clock.Now();
            slot.writeEnd.reset();
        }
        DrawLocked();
    }

    void Transfer(size_t i, uint32_t acknowledged, uint32_t total) {
        std::lock_guard lock(m_mutex);
        Slot& slot = m_slots[i];
        const int percent = UpdateProcedure::ProgressPosition(acknowledged, total);
        slot.acknowledged = acknowledged;
        slot.total = total;
        if (acknowledged == total) {
            slot.writeEnd = m_clock.Now();  // the speed shown from here on is the whole write's
        }
        if (percent == slot.percent) {
            return;
        }
        slot.percent = percent;
        if (m_terminal) {
            DrawLocked();
        } else {
            m_out << "progress " << slot.name << ' ' << percent << "%\n";
            m_out.flush();
        }
    }

  private:
    struct Slot {
        std::string name;
        std::string state = "waiting";
        uint32_t acknowledged = 0;
        uint32_t total = 0;
        int percent = -1;
        Clock::TimePoint writeStart{};
        std::optional<Clock::TimePoint> writeEnd;
    };

    void DrawLocked() {
        if (!m_terminal) {
            return;
        }
        if (m_drawn) {
            m_out << "\x1b[" << m_slots.size() << 'A';  // back to the first line of the board
        }
        size_t width = 0;
        for (const Slot& slot : m_slots) {
            width = std::max(width, slot.name.size());
        }
        for (const Slot& slot : m_slots) {
            m_out << "\r\x1b[2K" << Line(slot, width) << '\n';
        }
        m_drawn = true;
        m_out.flush();
    }

    std::string Line(const Slot& slot, size_t width) const {
        constexpr int barWidth = 20;
        const int percent = std::max(slot.percent, 0);
        const int filled = percent * barWidth / 100;
        char rate[32] = "";
        const double seconds =
            std::chrono::duration<double>(slot.writeEnd.value_or(m_clock.Now()) - slot.writeStart).count();
        if (slot.total > 0 && seconds > 0) {
            std::snprintf(rate, sizeof rate, "%.1f KiB/s", slot.acknowledged / seconds / 1024.0);
        }
        char bytes[48] = "";
        if (slot.total > 0) {
            std::snprintf(bytes, sizeof bytes, "  %u/%u bytes", slot.acknowledged, slot.total);
        }
        char line[200];
        std::snprintf(line, sizeof line, "%-*s [%s%s] %3d%%%s  %s%s%s", static_cast<int>(width),
                      slot.name.c_str(), std::string(filled, '#').c_str(),
                      std::string(barWidth - filled, '-').c_str(), percent, bytes, rate, rate[0] ? "  " : "",
                      slot.state.c_str());
        return line;
    }

    std::ostream& m_out;
    const bool m_terminal;
    Clock& m_clock;
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    bool m_drawn = false;
};

struct WorkerEnd {
    CommandResult result;
    std::string log;
    Clock::Duration time{};
};

std::string Seconds(Clock::Duration d) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f s", std::chrono::duration<double>(d).count());
    return s;
}

std::string VersionCell(const nlohmann::ordered_json& j) {
    return j.is_string() ? j.get<std::string>() : "-";
}

const char* ResultWord(Failure f) {
    switch (f) {
        case Failure::None:
            return "ok";
        case Failure::Cancelled:
            return "cancelled";
        case Failure::NoReceiver:
            return "not found";
        case Failure::PermissionDenied:
            return "no access";
        case Failure::FileRejected:
            return "file rejected";
        case Failure::Receiver:
        case Failure::Usage:
            break;
    }
    return "failed";
}

}  // namespace

CommandResult RunFlashAll(HidBus& bus, const Options& options, Environment& env, Streams& s) {
    CommandResult r;
    r.json["file"] = options.file;
    auto receivers = ListReceivers(bus);
    if (!receivers) {
        r.failure = Failure::NoReceiver;
        r.error = "the HID interfaces cannot be listed";
        return r;
    }
    if (receivers->empty()) {
        r.failure = Failure::NoReceiver;
        r.error = "no receiver found";
        return r;
    }

    // Judged once, before any receiver is asked to change anything.
    auto file = CheckFirmwareFile(options.file, false);
    if (!file || !file->accepted) {
        r.failure = Failure::FileRejected;
        r.error = file ? options.file + " rejected: " + file->reason
                       : "cannot read " + options.file + ": " + file.error();
        return r;
    }
    const FIRMWARE_HEADER& header = file->image.header;
    r.json["file_version"] = FormatVersion(header.version, header.beta);
    s.human << "file:     " << options.file << ", version " << FormatVersion(header.version, header.beta)
            << ", " << header.bodyLength << " bytes\n";
    for (const auto& receiver : *receivers) {
        s.human << "receiver: " << Describe(receiver) << '\n';
    }
    if (!options.yes) {
        if (!env.stdinIsTerminal) {
            r.failure = Failure::Cancelled;
            r.error = "not confirmed: standard input is not a terminal; pass --yes to write without asking";
            return r;
        }
        s.human << "Write this firmware into " << receivers->size() << " receiver"
                << (receivers->size() == 1 ? "" : "s") << "? [y/N] ";
        s.human.flush();
        std::string answer;
        std::getline(s.in, answer);
        if (answer != "y" && answer != "Y" && answer != "yes" && answer != "YES" && answer != "Yes") {
            r.failure = Failure::Cancelled;
            r.error = "cancelled; nothing was changed";
            return r;
        }
    }

    Clock& clock = bus.GetClock();
    ProgressBoard board(s.human, env.stdoutIsTerminal && !options.json, clock, *receivers);
    std::vector<WorkerEnd> ends(receivers->size());
    {
        std::vector<std::jthread> workers;
        for (size_t i = 0; i < receivers->size(); ++i) {
            workers.emplace_back([&, i] {
                const HidInterfaceInfo& receiver = (*receivers)[i];
                WorkerEnd& end = ends[i];
                const auto started = clock.Now();
                if (receiver.port.empty()) {
                    end.result.failure = Failure::NoReceiver;
                    end.result.error = "the USB port of " + receiver.path +
                                       " is unknown, so it cannot be followed through boot mode; flash it "
                                       "alone with --device";
                    board.State(i, "failed");
                    return;
                }
                Options one = options;
                one.all = false;
                one.yes = true;
                one.port = receiver.port;
                one.device.clear();
                std::ostringstream log;
                std::ostream none(nullptr);
                Streams streams{none, log, s.in};
                FlashHooks hooks{
                    .judgedFile = &*file,
                    .state = [&board, i](const std::string& state) { board.State(i, state); },
                    .transfer = [&board, i](uint32_t acknowledged,
                                            uint32_t total) { board.Transfer(i, acknowledged, total); }};
                end.result = FlashReceiver(bus, one, env, streams, hooks);
                end.time = clock.Now() - started;
                end.log = log.str();
                board.State(i, end.result.failure == Failure::None ? "done" : "failed");
            });
        }
    }  // every worker joined here

    TextTable table({"PORT", "RESULT", "OLD", "NEW", "TIME"});
    r.json["receivers"] = nlohmann::ordered_json::array();
    Failure worst = Failure::None;
    std::vector<std::string> failed;
    for (size_t i = 0; i < ends.size(); ++i) {
        const HidInterfaceInfo& receiver = (*receivers)[i];
        const CommandResult& one = ends[i].result;
        const std::string name = receiver.port.empty() ? receiver.path : receiver.port;
        if (ExitCode(one.failure) > ExitCode(worst)) {
            worst = one.failure;
        }
        nlohmann::ordered_json j = {{"port", PortJson(receiver.port)},
                                    {"path", receiver.path},
                                    {"ok", one.failure == Failure::None},
                                    {"exit_code", ExitCode(one.failure)}};
        if (one.failure != Failure::None) {
            j["error_kind"] = FailureName(one.failure);
            j["error"] = one.error;
            failed.push_back(name);
        }
        const auto old = one.json.contains("receiver") && one.json["receiver"].contains("version")
                             ? one.json["receiver"]["version"]
                             : nlohmann::ordered_json();
        const auto now =
            one.json.contains("new_version") ? one.json["new_version"] : nlohmann::ordered_json();
        j["old_version"] = old;
        j["new_version"] = now;
        j["seconds"] = std::chrono::duration<double>(ends[i].time).count();
        for (const auto& [key, value] : one.json.items()) {
            if (!j.contains(key) && key != "file" && key != "file_version") {
                j[key] = value;
            }
        }
        j["warnings"] = one.warnings;
        r.json["receivers"].push_back(std::move(j));
        table.Add({name, ResultWord(one.failure), VersionCell(old), VersionCell(now), Seconds(ends[i].time)});
        for (const auto& w : one.warnings) {
            r.warnings.push_back(name + ": " + w);
        }
        if (options.verbose && !ends[i].log.empty()) {
            std::istringstream lines(ends[i].log);
            for (std::string line; std::getline(lines, line);) {
                s.human << name << ": " << line << '\n';
            }
        }
    }
    table.Print(s.report);
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i].result.failure != Failure::None) {
            const auto& receiver = (*receivers)[i];
            s.report << (receiver.port.empty() ? receiver.path : receiver.port) << ": "
                     << ends[i].result.error << '\n';
        }
    }
    if (worst != Failure::None) {
        r.failure = worst;
        r.error = std::to_string(failed.size()) + " of " + std::to_string(ends.size()) + " receivers failed:";
        for (const auto& f : failed) {
            r.error += " " + f;
        }
    }
    return r;
}

}  // namespace vorlix::cli
