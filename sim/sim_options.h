#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "sim/sim_receiver.h"

namespace vorlix::sim {

// The options of the dialogs' simulated programs (vorlix-update-sim, vorlix-update-sim.exe), parsed alike.
struct SimProgramOptions {
    uint32_t sampleBodyLength = 64 * 1024;
    bool bootMode = false;  // the receiver is already in boot mode when the dialog starts
    std::vector<Fault> faults;
    std::optional<std::chrono::milliseconds> bootWait;
    std::optional<std::chrono::milliseconds>
        accessDenied;               // the receiver cannot be opened so long after start
    std::string accessDeniedWhile;  // the receiver cannot be opened while this file exists (UTF-8)
};

inline constexpr uint32_t SIM_SAMPLE_KIB_LIMIT = 16 * 1024;

inline constexpr const char* SIM_PROGRAM_USAGE =
    "[--sample-kib N] [--boot-mode] [--fault KIND:COMMAND:N]... [--boot-wait-ms MS] [--access-denied-ms MS]\n"
    "[--access-denied-while FILE]\n"
    "    --sample-kib N         the sample's body is N KiB (64 unless told; 1 to 16384)\n"
    "    --boot-mode            the receiver is already in boot mode when the dialog starts\n"
    "    --fault K:C:N          the receiver misbehaves once, the N-th time (from 0; for write: chunk N)\n"
    "                           command C comes: K is no-reply, disconnect or crc-mismatch; C is "
    "enter-boot,\n"
    "                           begin, prepare, write, end or verify\n"
    "    --boot-wait-ms MS      how long the dialog waits for boot mode after the boot request (10000 "
    "unless\n"
    "                           told)\n"
    "    --access-denied-ms MS  the receiver cannot be opened for MS after the start, as while udev has not\n"
    "                           yet granted access\n"
    "    --access-denied-while FILE  the receiver cannot be opened while FILE exists\n";

// Puts the options about the receiver's access (--access-denied-ms, --access-denied-while) into its config.
void ApplyAccessOptions(const SimProgramOptions& options, ReceiverConfig& config);

// "no-reply:write:40" as a fault; nullopt for anything else.
std::optional<Fault> ParseFault(const std::string& text);
// The arguments after the program's name, in UTF-8; the reason for the first one that is not understood.
Expected<SimProgramOptions> ParseSimProgramOptions(const std::vector<std::string>& args);

}  // namespace vorlix::sim
