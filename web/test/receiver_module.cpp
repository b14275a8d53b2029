// The receiver model (sim/receiver_model.h) as a module of its own, for the page's tests: the fake WebHID in
// front of it (fake_hid.js) hands it each output report and delivers what it answers, with the receiver
// leaving and coming back as the model says.
#include <emscripten.h>

#include <vector>

#include "sim/receiver_model.h"
#include "sim/sim_receiver.h"

using namespace vorlix;
using namespace vorlix::sim;

namespace {

ReceiverState g_receiver;
ModelResponse g_response;

}  // namespace

extern "C" {

// A new receiver: in boot mode when `boot`, with at most one fault (`faultKind` < 0: none) at the
// `occurrence`th time of `command`, for `count` occurrences.
EMSCRIPTEN_KEEPALIVE void rx_reset(int boot, int version, int faultKind, int command, int occurrence,
                                   int count) {
    ReceiverConfig config;
    config.version = static_cast<uint32_t>(version);
    config.startMode = boot ? Mode::Boot : Mode::Normal;
    config.versionAfterFinish = 216;
    if (faultKind >= 0) {
        config.faults.push_back(
            {static_cast<FaultKind>(faultKind), static_cast<uint16_t>(command), occurrence, count, {}});
    }
    g_receiver = ReceiverState{};
    g_receiver.config = config;
    g_receiver.mode = config.startMode;
    g_receiver.version = config.version;
    g_receiver.logCommands = false;
}

// One output report, report ID first. Returns the bus change (BusChange).
EMSCRIPTEN_KEEPALIVE int rx_handle(const uint8_t* report, int length) {
    g_response = HandleReceiverReport(g_receiver, {report, static_cast<size_t>(length)}, {});
    return static_cast<int>(g_response.bus);
}

EMSCRIPTEN_KEEPALIVE int rx_reply_count() {
    return static_cast<int>(g_response.replies.size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* rx_reply_data(int i) {
    return g_response.replies[static_cast<size_t>(i)].report.data();
}
EMSCRIPTEN_KEEPALIVE int rx_reply_length(int i) {
    return static_cast<int>(g_response.replies[static_cast<size_t>(i)].report.size());
}

// The mode it is in now (0 normal, 1 boot), and after a run: the bytes it holds, whether FINISH came.
EMSCRIPTEN_KEEPALIVE int rx_mode() {
    return g_receiver.mode == Mode::Boot ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void rx_set_mode(int boot) {
    g_receiver.mode = boot ? Mode::Boot : Mode::Normal;
}
EMSCRIPTEN_KEEPALIVE int rx_written_length() {
    return static_cast<int>(g_receiver.WrittenImage().size());
}
EMSCRIPTEN_KEEPALIVE unsigned rx_written_sum() {
    unsigned sum = 0;
    for (const uint8_t b : g_receiver.WrittenImage()) {
        sum += b;
    }
    return sum;
}
EMSCRIPTEN_KEEPALIVE int rx_finished() {
    return g_receiver.finished ? 1 : 0;
}

}  // extern "C"
