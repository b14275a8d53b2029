/*
 * Turns the simulator's command-line arguments into SimProgramOptions and the receiver settings
 * they imply. Arguments are read left to right: options that take a value consume the next
 * argument, the first unknown or malformed one ends parsing with an error, repeated --fault
 * options accumulate and other repeated options keep the last value. ApplyAccessOptions then
 * copies the two access settings into a ReceiverConfig, leaving its existing values where an
 * option was not given.
 */
#include "sim/sim_options.h"

#include <charconv>
#include <filesystem>
#include <utility>

#include "protocol/update_packet.h"

namespace vorlix::sim {

namespace {

// A whole decimal number from 0 to `limit`; nullopt for anything else.
std::optional<uint32_t> Number(const std::string& text, uint32_t limit) {
    uint32_t value = 0;
    // from_chars into an unsigned accepts no sign or leading space and reports overflow of
    // uint32_t as an error; a partly read text such as 12ms fails the end check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > limit) {
        return std::nullopt;
    }
    return value;
}

// One day in milliseconds, 86,400,000, the longest accepted wait.
constexpr uint32_t kMillisecondsLimit = 24u * 60 * 60 * 1000;

}  // namespace

std::optional<Fault> ParseFault(const std::string& text) {
    // The text is kind:command:occurrence, e.g. no-reply:prepare:2 gives first 8 and second 16;
    // fewer than two colons fails.
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return std::nullopt;
    }
    const std::string kind = text.substr(0, first);
    const std::string command = text.substr(first + 1, second - first - 1);
    const std::pair<const char*, FaultKind> kinds[] = {
        {"no-reply", FaultKind::NoReply},
        {"disconnect", FaultKind::Disconnect},
        {"crc-mismatch", FaultKind::CrcMismatch},
    };
    const std::pair<const char*, uint16_t> commands[] = {
        {"enter-boot", CMD_ENTER_BOOT}, {"begin", CMD_BEGIN}, {"prepare", CMD_PREPARE},
        {"write", CMD_WRITE},           {"end", CMD_END},     {"verify", CMD_VERIFY},
    };
    Fault fault;
    bool kindKnown = false;
    bool commandKnown = false;
    for (const auto& [name, k] : kinds) {
        if (kind == name) {
            fault.kind = k;
            kindKnown = true;
        }
    }
    for (const auto& [name, code] : commands) {
        if (command == name) {
            fault.command = code;
            commandKnown = true;
        }
    }
    // Everything after the second colon must be a number, so a third colon fails; the INT32_MAX
    // limit keeps the cast to int exact, and 0 is accepted.
    const auto occurrence = Number(text.substr(second + 1), INT32_MAX);
    if (!kindKnown || !commandKnown || !occurrence) {
        return std::nullopt;
    }
    fault.occurrence = static_cast<int>(*occurrence);
    return fault;
}

Expected<SimProgramOptions> ParseSimProgramOptions(const std::vector<std::string>& args) {
    SimProgramOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option that needs a value but comes last falls through to not an option.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--boot-mode") {
            options.bootMode = true;
        } else if (arg == "--fault" && hasValue) {
            const auto fault = ParseFault(args[++i]);
            if (!fault) {
                return Expected<SimProgramOptions>::Fail("not a fault: " + args[i]);
            }
            options.faults.push_back(*fault);
        } else if (arg == "--boot-wait-ms" && hasValue) {
            const auto ms = Number(args[++i], kMillisecondsLimit);
            if (!ms) {
                return Expected<SimProgramOptions>::Fail("--boot-wait-ms takes a number of milliseconds");
            }
            options.bootWait = std::chrono::milliseconds(*ms);
        } else if (arg == "--access-denied-ms" && hasValue) {
            const auto ms = Number(args[++i], kMillisecondsLimit);
            if (!ms) {
                return Expected<SimProgramOptions>::Fail("--access-denied-ms takes a number of milliseconds");
            }
            options.accessDenied = std::chrono::milliseconds(*ms);
        } else if (arg == "--access-denied-while" && hasValue) {
            options.accessDeniedWhile = args[++i];
            if (options.accessDeniedWhile.empty()) {
                return Expected<SimProgramOptions>::Fail("--access-denied-while takes a file");
            }
        } else if (arg == "--sample-kib" && hasValue) {
            const auto kib = Number(args[++i], SIM_SAMPLE_KIB_LIMIT);
            if (!kib || *kib < 1) {
                return Expected<SimProgramOptions>::Fail("--sample-kib takes 1 to " +
                                                         std::to_string(SIM_SAMPLE_KIB_LIMIT));
            }
            // e.g. 64 gives 65536 body bytes.
            options.sampleBodyLength = *kib * 1024;
        } else {
            return Expected<SimProgramOptions>::Fail("not an option: " + arg);
        }
    }
    return options;
}

void ApplyAccessOptions(const SimProgramOptions& options, ReceiverConfig& config) {
    if (options.accessDenied) {
        config.permissionDeniedAfterArrival = *options.accessDenied;
    }
    if (!options.accessDeniedWhile.empty()) {
        const std::string& utf8 = options.accessDeniedWhile;
        // Built from a u8string so the argument's bytes are read as UTF-8 whatever the locale.
        const std::filesystem::path file(std::u8string(utf8.begin(), utf8.end()));
        config.permissionDeniedWhile = [file] {
            // The error_code overload makes a path that cannot be checked count as absent instead
            // of throwing; the check runs again each time Open consults it.
            std::error_code error;
            return std::filesystem::exists(file, error);
        };
    }
}

}  // namespace vorlix::sim
