#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "app/dialog/update_controller.h"
#include "tests/support/firmware_files.h"
#include "tests/support/fixed_language.h"
#include "tests/support/recording_view.h"
#include "tests/support/sim_fixture.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultKind;

// The longest a run can take with any one fault: identification (5 reads of 200 ms) + BEGIN (200 ms) + the
// PREPARE limit (30 s) + every chunk's 20 reads (4 s each) + END, VERIFY and FINISH (200 ms each).
constexpr uint32_t kBodyLength = 100;  // three chunks: 46, 46, 8
constexpr uint32_t kChunks = 3;
constexpr auto kRunBound = 1000ms + 200ms + 30s + kChunks * 4s + 600ms;

enum class Expect { Succeeds, FailsAt, NotIdentified };

struct Cell {
    FaultKind kind;
    uint16_t command;
    int occurrence;  // -1: every time the command comes
    Expect expect;
    UpdateStep step = UpdateStep::Start;  // for FailsAt
    uint16_t lastSent = 0;                // for FailsAt: the command of the failed step, the last thing sent
};

std::vector<Cell> Matrix() {
    std::vector<Cell> cells;
    // Identification: GET_TYPE is sent again after every failed read, so a fault must persist to matter.
    cells.push_back({FaultKind::NoReply, CMD_GET_TYPE, 0, Expect::Succeeds});
    for (FaultKind k :
         {FaultKind::NoReply, FaultKind::WrongEcho, FaultKind::WrongLead, FaultKind::Disconnect}) {
        cells.push_back({k, CMD_GET_TYPE, -1, Expect::NotIdentified});
    }
    cells.push_back({FaultKind::StaleReply, CMD_GET_TYPE, -1, Expect::Succeeds});

    for (FaultKind k :
         {FaultKind::NoReply, FaultKind::WrongEcho, FaultKind::WrongLead, FaultKind::Disconnect}) {
        cells.push_back({k, CMD_BEGIN, 0, Expect::FailsAt, UpdateStep::Begin, CMD_BEGIN});
        cells.push_back({k, CMD_PREPARE, 0, Expect::FailsAt, UpdateStep::Prepare, CMD_PREPARE});
        for (int chunk = 0; chunk < static_cast<int>(kChunks); ++chunk) {
            cells.push_back({k, CMD_WRITE, chunk, Expect::FailsAt, UpdateStep::Write, CMD_WRITE});
        }
        cells.push_back({k, CMD_END, 0, Expect::FailsAt, UpdateStep::End, CMD_END});
        cells.push_back({k, CMD_VERIFY, 0, Expect::FailsAt, UpdateStep::Verify, CMD_VERIFY});
        // The image was verified before FINISH; its answer is read but not required.
        cells.push_back({k, CMD_FINISH, 0, Expect::Succeeds});
    }

    // A stale reply queued ahead of the answer: skipped where an exchange reads several times, fatal where it
    // reads once. A stale WRITE acknowledgement cannot be told from a fresh one (it carries no offset): the
    // acknowledgements then run one behind, END reads the last of them, and the run stops there.
    cells.push_back({FaultKind::StaleReply, CMD_BEGIN, 0, Expect::FailsAt, UpdateStep::Begin, CMD_BEGIN});
    cells.push_back({FaultKind::StaleReply, CMD_PREPARE, 0, Expect::Succeeds});
    cells.push_back({FaultKind::StaleReply, CMD_WRITE, 0, Expect::Succeeds});
    cells.push_back({FaultKind::StaleReply, CMD_WRITE, 1, Expect::FailsAt, UpdateStep::End, CMD_END});
    cells.push_back({FaultKind::StaleReply, CMD_WRITE, 2, Expect::FailsAt, UpdateStep::End, CMD_END});
    cells.push_back({FaultKind::StaleReply, CMD_END, 0, Expect::FailsAt, UpdateStep::End, CMD_END});
    cells.push_back({FaultKind::StaleReply, CMD_VERIFY, 0, Expect::FailsAt, UpdateStep::Verify, CMD_VERIFY});
    cells.push_back({FaultKind::StaleReply, CMD_FINISH, 0, Expect::Succeeds});

    cells.push_back(
        {FaultKind::CrcMismatch, CMD_VERIFY, 0, Expect::FailsAt, UpdateStep::CompareCrc, CMD_VERIFY});
    cells.push_back({FaultKind::Slow, CMD_PREPARE, 0, Expect::Succeeds});
    return cells;
}

std::string CellName(const Cell& c) {
    std::string name = std::string(sim::FaultName(c.kind)) + " at " + CommandName(c.command);
    if (c.command == CMD_WRITE) {
        name += " chunk " + std::to_string(c.occurrence + 1);
    } else if (c.occurrence < 0) {
        name += " (every time)";
    }
    return name;
}

TEST(FaultMatrix, EveryFaultAtEveryStep) {
    test::TempDir dir;
    const test::FirmwareSpec spec{.bodyLength = kBodyLength};
    const auto path = dir.Write("fw.dat", test::MakeFirmware(spec));
    const auto file = test::MakeFirmware(spec);
    const std::vector<uint8_t> image(file.begin() + 28, file.end());

    std::ostringstream table;
    table << "| fault | outcome | step | reason | time (s) |\n|---|---|---|---|---|\n";
    for (const Cell& c : Matrix()) {
        SCOPED_TRACE(CellName(c));
        VirtualClock clock;
        sim::SimBus bus(clock);
        sim::ReceiverConfig config;
        config.startMode = sim::Mode::Boot;
        Fault fault{c.kind, c.command, c.occurrence};
        if (c.kind == FaultKind::Slow) {
            fault.delay = 5s;
        }
        config.faults = {fault};
        bus.AddReceiver(config);
        test::RecordingView view;
        view.fileToChoose = path;
        CUpdateController controller(bus, view, test::InLanguage(LANG_EN_US));

        controller.InitDialog();  // a boot-mode receiver at start: identification starts the run
        const bool started = controller.IsRunning();
        controller.OnRunEnded();
        const auto elapsed = clock.Elapsed();
        const RunOutcome outcome = controller.LastOutcome();
        const auto state = bus.Receiver(0);

        EXPECT_LE(elapsed, kRunBound);
        std::string result;
        switch (c.expect) {
            case Expect::NotIdentified:
                EXPECT_FALSE(started);
                EXPECT_EQ(state.CountReceived(CMD_BEGIN), 0u);
                result = "not identified, nothing written";
                break;
            case Expect::Succeeds:
                ASSERT_TRUE(started);
                EXPECT_TRUE(outcome.succeeded()) << outcome.failure.Describe();
                EXPECT_EQ(state.WrittenImage(), image);
                EXPECT_EQ(view.messages().size(), 1u);
                result = "verified and finished";
                break;
            case Expect::FailsAt:
                ASSERT_TRUE(started);
                EXPECT_EQ(outcome.end, RunOutcome::End::Failed);
                EXPECT_EQ(outcome.failure.step, c.step) << outcome.failure.Describe();
                EXPECT_FALSE(outcome.failure.reason.empty());
                // Nothing after the failed step went out, and never FINISH.
                ASSERT_FALSE(state.received.empty());
                EXPECT_EQ(state.received.back().command, c.lastSent);
                EXPECT_EQ(state.CountReceived(CMD_FINISH), 0u);
                // The failure is told once, with the bar back at 0.
                EXPECT_EQ(view.messages().size(), 1u);
                EXPECT_EQ(view.progress(), 0);
                result = "stopped, no FINISH";
                break;
        }
        // FINISH only ever follows a VERIFY whose CRC matched.
        if (state.CountReceived(CMD_FINISH) > 0) {
            EXPECT_TRUE(c.expect == Expect::Succeeds);
        }

        // Re-plugging the receiver in boot mode lets the next run succeed.
        if (!outcome.succeeded()) {
            bus.SetFaults(0, {});
            bus.Unplug(0);
            clock.SleepFor(10ms);
            controller.DispatchDeviceEvents();
            bus.Replug(0);
            clock.SleepFor(10ms);
            controller.DispatchDeviceEvents();
            ASSERT_TRUE(controller.IsRunning());
            controller.OnRunEnded();
            EXPECT_TRUE(controller.LastOutcome().succeeded()) << controller.LastOutcome().failure.Describe();
            EXPECT_EQ(bus.Receiver(0).WrittenImage(), image);
        }

        char seconds[16];
        std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(elapsed).count());
        table << "| " << CellName(c) << " | " << result << " | "
              << (c.expect == Expect::FailsAt ? std::to_string(StepNumber(outcome.failure.step)) : "-")
              << " | " << (c.expect == Expect::FailsAt ? outcome.failure.Describe() : "") << " | " << seconds
              << " |\n";
    }
    std::cout << "\n" << table.str() << std::endl;
}

}  // namespace
}  // namespace vorlix
