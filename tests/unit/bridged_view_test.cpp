/*
 * Tests BridgedView, which sits between the update run and the dialog's widgets. NotedWidgets
 * records every widget call as a text line, along with its thread. The fixture's toolkit treats
 * the test thread as the dialog's and counts wake-ups, and PumpUntil answers them by running the
 * view's queue, as an event loop would. The tests check the start-up sequence in two languages,
 * and that calls from another thread reach the widgets on the dialog thread in order. They also
 * check the log level each kind of step line gets, and that a confirmed close during a run cancels
 * questions but still shows messages.
 */
#include "app/dialog/bridged_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_bus.h"
#include "tests/support/fixed_language.h"
#include "text/texts.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// Widgets that note each call as a line, and on which thread it came.
class NotedWidgets final : public DialogWidgets {
  public:
    void SetText(Text control, const std::string& text) override {
        // The control's numeric value indexes this table, so its order must match the Text
        // enumeration's.
        static const char* const names[] = {"button", "upgraded", "info", "note"};
        Note(std::string("text ") + names[static_cast<int>(control)] + " " + text);
    }
    void ShowInfoLine(const std::string& text) override { Note("info line " + text); }
    void EnableUpdateButton(bool enable) override { Note(enable ? "enable" : "disable"); }
    void SetCaption(const std::string& caption) override { Note("caption " + caption); }
    void SetProgress(int position) override { Note("progress " + std::to_string(position)); }
    void ShowUpgradedLabel(bool show) override { Note(show ? "show upgraded" : "hide upgraded"); }
    std::optional<std::string> ChooseFile(const std::string&, const std::string&) override {
        Note("file dialog");
        return std::nullopt;
    }
    bool Ask(Question question, const std::string& text, const std::string& caption) override {
        Note((question == Question::Close ? "close? " : "confirm? ") + text + " | " + caption);
        // Every question is answered yes, so a question missing from the lines was never put to
        // the widgets.
        return true;
    }
    void ShowBox(Box box, const std::string& text, const std::string& caption) override {
        Note((box == Box::Failure ? "failure box " : "box ") + text + " | " + caption);
    }
    void SetUpAccessibility() override { Note("accessibility"); }
    void WatchDeviceEvents(const DeviceMonitor&) override { Note("watch events"); }
    void StartControllerTimer(std::chrono::milliseconds interval) override {
        Note("timer " + std::to_string(interval.count()));
    }
    void CloseDialog() override { Note("close"); }
    void DebugOutput(const std::string& line) override { Note("debugger " + line); }
    void Log(Level level, const std::string& line) override {
        // Indexed by the level's numeric value, like the control names above.
        static const char* const names[] = {"debug", "info", "warning"};
        Note(std::string("log ") + names[static_cast<int>(level)] + " " + line);
    }

    struct Call {
        std::string what;
        std::thread::id thread;
    };
    // Returns a copy under the lock, so the test thread can read while another thread is still
    // noting calls.
    std::vector<Call> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const auto& c : Calls()) {
            out.push_back(c.what);
        }
        return out;
    }
    bool Saw(const std::string& what) {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), what) != lines.end();
    }

  private:
    // The thread id is kept with each line, so a test can check that widgets were touched only on
    // the dialog thread.
    void Note(std::string what) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({std::move(what), std::this_thread::get_id()});
    }
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// The test's thread plays the dialog's thread and pumps the queue when woken, as an event loop would.
class BridgedViewTest : public ::testing::Test {
  protected:
    void Make(uint16_t language) {
        // The dialog thread is the one that built the fixture. Each wake-up bumps the count and
        // wakes PumpUntil, and always reports success.
        view = std::make_unique<BridgedView>(
            widgets,
            DialogBridge::Toolkit{
                .onDialogThread = [this] { return std::this_thread::get_id() == dialogThread; },
                .wake =
                    [this] {
                        std::lock_guard lock(wakeMutex);
                        ++wakes;
                        woken.notify_all();
                        return true;
                    }},
            bus, test::InLanguage(language));
    }

    // Runs what is queued whenever a wake-up came, until `done` holds; bounded.
    template <class Done>
    bool PumpUntil(Done done) {
        // The deadline is in real time, so a view that never delivers the expected calls fails the
        // test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            {
                std::unique_lock lock(wakeMutex);
                // Waits up to 20 ms for a wake-up, then runs the queue either way, so work queued
                // without a wake still runs on the next round.
                woken.wait_for(lock, 20ms, [&] { return wakes > 0; });
                // The count is reset under the lock, so a wake-up that arrives after this point
                // triggers another round.
                wakes = 0;
            }
            view->RunQueued();
        }
        return true;
    }

    const std::thread::id dialogThread = std::this_thread::get_id();
    std::mutex wakeMutex;
    std::condition_variable woken;
    int wakes = 0;  // guarded by wakeMutex
    VirtualClock clock;
    sim::SimBus bus{clock};
    NotedWidgets widgets;
    std::unique_ptr<BridgedView> view;  // last: gone before the widgets and the bus
};

TEST(BridgedView, StartSetsTheTextsInTheUsersLanguageThenStartsTheController) {
    const struct {
        uint16_t language;
        bool productNote;
    } cases[] = {{LANG_EN_US, true}, {LANG_ZH_CN, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        VirtualClock clock;
        sim::SimBus bus{clock};
        // With no device notifications, the view logs a warning, which the test expects as the
        // second-to-last line.
        bus.SetMonitorAvailable(false);
        NotedWidgets widgets;
        // The toolkit counts every thread as the dialog's and accepts every wake-up; this test
        // never runs the queue.
        BridgedView view(widgets, {.onDialogThread = [] { return true; }, .wake = [] { return true; }}, bus,
                         test::InLanguage(c.language));
        view.InitDialog();

        std::vector<std::string> expected;
        if (c.productNote) {
            expected.push_back("text note " + std::string(PRODUCT_NOTE));
        }
        for (const std::string& line :
             {std::string("hide upgraded"), "text upgraded " + LoadText(TXT_UPGRADED, c.language),
              "text info " + LoadText(TXT_INSTRUCTIONS, c.language), std::string("progress 0"),
              "text button " + LoadText(TXT_USB_UPDATE, c.language), std::string("accessibility")}) {
            expected.push_back(line);
        }
        const auto lines = widgets.Lines();
        // The warning and the timer must come last, and other lines may sit between them and the
        // texts, hence the margin of two.
        ASSERT_GE(lines.size(), expected.size() + 2);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
        EXPECT_EQ(lines[lines.size() - 2],
                  "log warning device notifications are not available; the receiver is "
                  "looked for at start only");
        // The controller's timer is started last, with a 250 ms interval.
        EXPECT_EQ(lines.back(), "timer 250");
    }
}

TEST_F(BridgedViewTest, ChangesAndBoxesFromTheUpdateThreadReachTheWidgetsOnTheDialogsThreadInOrder) {
    Make(LANG_EN_US);
    std::atomic<bool> done = false;
    // The jthread joins when the test ends, so the update thread cannot outlive the view it calls.
    std::jthread update([&] {
        view->SetCaption("caption");
        view->SetProgress(40);
        // An empty notice puts the instructions back in the info line, as the third expected line
        // shows.
        view->ShowNotice("");
        view->ShowNotice("access denied");
        view->ShowFailureMessage("it failed", "title");
        view->ShowUpgradedLabel(true);
        done = true;
    });
    // Waits until the thread has made all its calls and the last of them has reached the widgets.
    ASSERT_TRUE(PumpUntil([&] { return done.load() && widgets.Saw("show upgraded"); }));
    const std::vector<std::string> expected{"caption caption",
                                            "progress 40",
                                            "info line " + LoadText(TXT_INSTRUCTIONS, LANG_EN_US),
                                            "info line access denied",
                                            "failure box it failed | title",
                                            "show upgraded"};
    EXPECT_EQ(widgets.Lines(), expected);
    // Each widget call must have come on the dialog thread, even though every change was made on
    // the update thread.
    for (const auto& call : widgets.Calls()) {
        EXPECT_EQ(call.thread, dialogThread) << call.what;
    }
}

TEST_F(BridgedViewTest, StepLinesAndFailuresGoToTheLogAtTheirLevels) {
    Make(LANG_EN_US);
    // The expected lines show steps logged at debug, notes at info, and failures at warning with
    // step number, name and detail.
    view->OnStep(UpdateStep::Begin, "BEGIN");
    view->OnNote(UpdateStep::Finish, "FINISH not answered");
    view->OnFailure({UpdateStep::Verify, FailureCause::NoAnswer, "VERIFY", "no reply after 1 read"});
    // Debugger output passes through unchanged, newline included, rather than going to the log.
    view->DebugOutput("MessageBox == IDCANCEL\n");
    EXPECT_EQ(
        widgets.Lines(),
        (std::vector<std::string>{
            "log debug step 4 BEGIN",
            "log info step " + std::to_string(StepNumber(UpdateStep::Finish)) + " FINISH not answered",
            "log warning step 11, VERIFY: no reply after 1 read", "debugger MessageBox == IDCANCEL\n"}));
}

// A receiver in boot mode starts the update at once, which asks for the file; the user closes before it is
// shown. The file dialog and a confirmation are then answered with cancel unseen, a message is still shown,
// and the dialog closes once the run has ended.
TEST_F(BridgedViewTest, AConfirmedCloseCancelsTheRunsQuestionsButNotItsMessages) {
    sim::ReceiverConfig boot;
    boot.startMode = sim::Mode::Boot;
    bus.AddReceiver(boot);
    Make(LANG_EN_US);
    view->InitDialog();
    ASSERT_TRUE(view->Controller().IsRunning());

    // NotedWidgets answers the close question yes, which is why the view then reports it will
    // close after the run.
    EXPECT_FALSE(view->MayCloseNow()) << "the dialog waits for the run to end";
    EXPECT_TRUE(widgets.Saw("close? " + LoadText(TXT_CLOSE_DURING_RUN, LANG_EN_US) + " | " +
                            LoadText(TXT_TITLE, LANG_EN_US)));
    EXPECT_TRUE(view->ClosingAfterRun());

    // Asked while the run goes on, as the run's own questions would be.
    view->ShowMessage("what became of the receiver", "title");
    // Called on the test thread, which here is the dialog's, and answered false without the
    // widgets being asked.
    const bool confirmed = view->AskConfirmation("sure?", "title");
    // Pumping lets the run finish and the deferred close reach the widgets.
    ASSERT_TRUE(PumpUntil([&] { return widgets.Saw("close"); }));
    EXPECT_FALSE(confirmed);
    EXPECT_TRUE(widgets.Saw("box what became of the receiver | title"));
    EXPECT_FALSE(widgets.Saw("file dialog"));
    EXPECT_FALSE(widgets.Saw("confirm? sure? | title"));
    EXPECT_FALSE(view->Controller().IsRunning());
    const auto lines = widgets.Lines();
    // The dialog is closed exactly once, even though the close was asked for during the run and
    // carried out after it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "close"), 1);
}

}  // namespace
}  // namespace vorlix
