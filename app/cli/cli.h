#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_bus.h"
#include "device/receiver_lock.h"
#include "text/texts.h"

namespace vorlix::cli {

// What a command needs of the bus it runs on.
struct BusRequest {
    bool simulate = false;
    int receivers = 1;  // how many simulated receivers
    // For the simulated receiver: the version it reports after a finished update (the file's).
    std::optional<uint32_t> versionAfterFinish;
};

using BusFactory = std::function<std::unique_ptr<HidBus>(const BusRequest&)>;

// The receivers' locks of one command (device/receiver_lock.h), shared by its workers.
class RunLocks {
  public:
    explicit RunLocks(std::unique_ptr<ReceiverLocks> locks) : m_locks(std::move(locks)) {}

    struct Taken {
        std::unique_ptr<ReceiverLock> lock;  // held until destroyed; none where no lock can be made
        std::optional<std::string> busy;     // another program has it: what to say
    };
    // Never waits. Where no lock can be made, says so once on `verbose` (when given) and the update goes on.
    Taken Take(const LockKey& key, std::ostream* verbose);

  private:
    std::unique_ptr<ReceiverLocks> m_locks;
    std::atomic<bool> m_noPlaceTold{false};
};

// Everything the command line touches outside itself, so that commands run in tests without a process, a
// terminal, hardware or signals.
struct Environment {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool stdinIsTerminal = false;
    bool stdoutIsTerminal = false;  // a terminal that takes cursor movement: bars and a board in place
    BusFactory makeBus;
    // True once the user asked to stop (Ctrl-C). Polled between chunks and while waiting for the receiver.
    std::function<bool()> interrupted;
    // The language of the texts the command line shares with the dialog (the confirmation, "Firmware
    // upgraded!").
    LanguageSource language = SystemUiLanguage;
    // The receivers' locks: `space` is "sim" for the simulated receivers, which never share a lock with real
    // ones. Unset: no lock is taken (tests of one program).
    std::function<std::unique_ptr<ReceiverLocks>(const std::string& space)> makeLocks;
    // Whether standard output or error could not be written (a closed pipe, a full disk); unset: the
    // streams' own state says.
    std::function<bool()> outputLost;
    // The width of the terminal on stdout now, in columns; unset or 0 when it cannot tell.
    std::function<int()> terminalColumns;
    // Made from makeLocks for the command being run.
    std::shared_ptr<RunLocks> locks;
};

// Whether standard output or error could not be written (Environment::outputLost, else the streams' state).
bool OutputLost(const Environment& env);

// Runs one command line (without the program name) and returns the exit status.
int RunCli(const std::vector<std::string>& args, Environment& env);

// The system's HID bus for hardware (the HID class driver on Windows, hidraw elsewhere), or the simulated
// receiver on the steady clock for --simulate.
std::unique_ptr<HidBus> MakeDefaultBus(const BusRequest& request);

}  // namespace vorlix::cli
