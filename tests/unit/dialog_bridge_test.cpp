#include "app/dialog/dialog_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_run.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

using test::FakeRun;

// The test's own thread plays the dialog's thread; a wake-up is counted, and the test pumps the queue as an
// event loop would.
class DialogBridgeTest : public ::testing::Test {
  protected:
    DialogBridgeTest()
        : bridge({.onDialogThread = [this] { return std::this_thread::get_id() == dialogThread; },
                  .wake =
                      [this] {
                          if (!windowOpen) {
                              return false;
                          }
                          std::lock_guard lock(wakeMutex);
                          ++wakes;
                          woken.notify_all();
                          return true;
                      }},
                 run) {}

    // Waits (bounded) until the other thread has queued `count` wake-ups in all, then runs the queue.
    void PumpAfter(int count) {
        std::unique_lock lock(wakeMutex);
        ASSERT_TRUE(woken.wait_for(lock, 5s, [&] { return wakes >= count; })) << "nothing was queued";
        lock.unlock();
        bridge.RunQueued();
    }

    int Wakes() {
        std::lock_guard lock(wakeMutex);
        return wakes;
    }

    const std::thread::id dialogThread = std::this_thread::get_id();
    bool windowOpen = true;
    // The wake-up is called under the bridge's lock; this one only counts.
    std::mutex wakeMutex;
    std::condition_variable woken;
    int wakes = 0;  // guarded by wakeMutex
    FakeRun run;
    DialogBridge bridge;
};

TEST_F(DialogBridgeTest, WorkFromTheUpdateThreadRunsOnTheDialogsThreadInOrder) {
    std::vector<std::string> done;
    bridge.Run([&] { done.push_back("at once"); });
    EXPECT_EQ(done, std::vector<std::string>{"at once"})
        << "called on the dialog's thread, it runs there and then";
    EXPECT_EQ(Wakes(), 0);

    std::vector<std::thread::id> ranOn;
    {
        std::jthread update([&] {
            for (const char* what : {"first", "second"}) {
                bridge.Run([&, what] {
                    done.push_back(what);
                    ranOn.push_back(std::this_thread::get_id());
                });
            }
        });
    }
    EXPECT_EQ(done.size(), 1u) << "nothing runs before the dialog's thread takes it";
    bridge.RunQueued();
    EXPECT_EQ(done, (std::vector<std::string>{"at once", "first", "second"}));
    EXPECT_EQ(ranOn, (std::vector<std::thread::id>{dialogThread, dialogThread}));
}

// A write reports every chunk: the dialog's thread is woken once for a run of moves it has not taken yet and
// shows the latest, a position already asked for wakes nothing, and other work keeps its place in between.
TEST_F(DialogBridgeTest, ProgressFromTheUpdateThreadIsCoalescedInOrderWithOtherWork) {
    std::vector<std::string> done;
    auto show = [&](int p) { done.push_back(std::to_string(p)); };
    {
        std::jthread update([&] {
            for (int chunk = 0; chunk < 3000; ++chunk) {
                bridge.SetProgress(chunk * 100 / 3000, show);
            }
        });
    }
    EXPECT_EQ(Wakes(), 1);
    bridge.RunQueued();
    EXPECT_EQ(done, std::vector<std::string>{"99"});

    done.clear();
    {
        std::jthread update([&] {
            bridge.SetProgress(99, show);  // shown already
            bridge.SetProgress(40, show);
            bridge.SetProgress(50, show);
            bridge.Run([&] { done.push_back("box"); });
            bridge.SetProgress(0, show);
            bridge.SetProgress(0, show);
        });
    }
    EXPECT_EQ(Wakes(), 4);
    bridge.RunQueued();
    EXPECT_EQ(done, (std::vector<std::string>{"50", "box", "0"}));

    // The last chunk's 100 is shown before the reset that follows it, however late the dialog's thread comes.
    done.clear();
    {
        std::jthread update([&] {
            bridge.SetProgress(60, show);
            bridge.SetProgress(100, show);
            bridge.SetProgress(0, show);
        });
    }
    bridge.RunQueued();
    EXPECT_EQ(done, (std::vector<std::string>{"100", "0"}));

    done.clear();
    bridge.SetProgress(7, show);
    EXPECT_EQ(done, std::vector<std::string>{"7"}) << "on the dialog's thread it is shown there and then";
    bridge.Abandon();
    std::jthread late([&] { EXPECT_FALSE(bridge.SetProgress(8, show)); });
}

TEST_F(DialogBridgeTest, TheUpdateThreadWaitsForTheAnswer) {
    std::optional<std::string> answer;
    std::jthread update([&] {
        answer = bridge.Ask<std::optional<std::string>>([] { return std::optional<std::string>("fw.dat"); },
                                                        std::nullopt);
    });
    PumpAfter(1);
    update.join();
    EXPECT_EQ(answer, "fw.dat");
}

TEST_F(DialogBridgeTest, QuestionsWhileClosingAfterTheRunAreCancelledUnlessTheyTellTheOutcome) {
    run.running = true;
    std::vector<std::string> log;
    EXPECT_FALSE(
        bridge.MayCloseNow([] { return true; }, [&](const std::string& line) { log.push_back(line); }));
    EXPECT_EQ(run.stops, 1);
    EXPECT_EQ(log, std::vector<std::string>{"closing: the update is asked to stop at the next chunk"});
    ASSERT_TRUE(bridge.ClosingAfterRun());

    struct Case {
        bool evenWhenClosing;
        bool shown;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        bool shown = false;
        bool answer = false;
        const int before = Wakes();
        std::jthread update(
            [&] { answer = bridge.Ask<bool>([&] { return shown = true; }, false, c.evenWhenClosing); });
        PumpAfter(before + 1);
        update.join();
        EXPECT_EQ(shown, c.shown) << c.evenWhenClosing;
        EXPECT_EQ(answer, c.shown) << c.evenWhenClosing;
    }

    int closed = 0, ended = 0;
    bridge.OnRunEnded([&] { ++ended; }, [&] { ++closed; });
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(closed, 1) << "the user chose to close during the run";
}

TEST_F(DialogBridgeTest, WhileAQuestionIsOpenClosingIsRefusedWithoutAsking) {
    run.running = true;
    int closeAsked = 0;
    bool decided = true;
    bridge.Ask<bool>(
        [&] {
            decided = bridge.MayCloseNow([&] { return ++closeAsked, true; }, [](const std::string&) {});
            return true;
        },
        false);
    EXPECT_FALSE(decided);
    EXPECT_EQ(closeAsked, 0);
    EXPECT_EQ(run.stops, 0);
}

// The worker asks (the confirmation) while the close question is open: its question is not shown on top of
// it; a confirmed close answers it with cancel, a declined one shows it then.
TEST_F(DialogBridgeTest, AQuestionThatComesDuringTheCloseQuestionWaitsForItsAnswer) {
    struct Case {
        bool close;
        bool shown;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.close ? "close confirmed" : "close declined");
        run.running = true;
        bool shown = false;
        std::optional<bool> answer;
        std::optional<std::jthread> update;
        const int before = Wakes();
        const bool closesNow = bridge.MayCloseNow(
            [&] {
                // The close question's modal loop: the worker's question comes and is run from it.
                update.emplace([&] { answer = bridge.Ask<bool>([&] { return shown = true; }, false); });
                std::unique_lock lock(wakeMutex);
                EXPECT_TRUE(woken.wait_for(lock, 5s, [&] { return wakes >= before + 1; }));
                lock.unlock();
                bridge.RunQueued();
                EXPECT_FALSE(shown) << "not on top of the close question";
                return c.close;
            },
            [](const std::string&) {});
        EXPECT_FALSE(closesNow);
        EXPECT_FALSE(shown);
        PumpAfter(before + 2);  // the held question, queued again behind the close question
        update->join();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(answer, c.shown) << "confirmed close: cancel, so nothing is written";
        EXPECT_EQ(bridge.ClosingAfterRun(), c.close);
        run.running = false;
        bridge.OnRunEnded([] {}, [] {});
    }
}

TEST_F(DialogBridgeTest, ADialogThatGoesAwayAnswersCancelAndRunsNothingMore) {
    // A question already waiting.
    bool answer = true;
    bool shown = false;
    std::jthread update([&] { answer = bridge.Ask<bool>([&] { return shown = true; }, false); });
    {
        std::unique_lock lock(wakeMutex);
        ASSERT_TRUE(woken.wait_for(lock, 5s, [&] { return wakes >= 1; }));
    }
    bridge.Abandon();
    update.join();
    EXPECT_FALSE(answer);
    bridge.RunQueued();
    EXPECT_FALSE(shown) << "the queue was dropped";

    // Later work and questions.
    bool ran = false;
    std::jthread later([&] {
        EXPECT_FALSE(bridge.Run([&] { ran = true; }));
        EXPECT_FALSE(bridge.Ask<bool>([] { return true; }, false));
    });
    later.join();
    bridge.RunQueued();
    EXPECT_FALSE(ran);
}

TEST_F(DialogBridgeTest, BeforeTheWindowExistsAQuestionIsCancelledAtOnce) {
    windowOpen = false;
    std::optional<bool> answer;
    std::jthread update([&] { answer = bridge.Ask<bool>([] { return true; }, false); });
    update.join();  // returns without a pump: nothing could be queued
    EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace vorlix
