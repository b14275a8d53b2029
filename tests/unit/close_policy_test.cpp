/*
 * Tests ClosePolicy, which decides what a close request does from three inputs: whether the
 * FakeRun is running, the yes/no answer from a question callback, and whether a question is
 * already open. The question can be open because an OpenQuestion guard is alive or because a
 * request arrived while another was being asked. Asker counts how often it is called and can run
 * code in the middle of the question, so tests can re-enter OnCloseRequest or end the run while
 * the question is open. After a "yes", OnRunEnded reports that the dialog should close, and it
 * reports this only once.
 */
#include "app/dialog/close_policy.h"

#include <gtest/gtest.h>

#include "tests/support/fake_run.h"

namespace vorlix {
namespace {

using Decision = ClosePolicy::Decision;

using test::FakeRun;

// Counts the questions shown and gives the answer it was set to.
struct Asker {
    bool answer = false;
    int asked = 0;
    // Runs inside the question, before the answer is returned, so a test can change state while
    // the question is open.
    std::function<void()> whileAsking;

    std::function<bool()> Fn() {
        // Captures this, so each returned function must not outlive its Asker.
        return [this] {
            ++asked;
            if (whileAsking) {
                whileAsking();
            }
            return answer;
        };
    }
};

TEST(ClosePolicy, WithoutARunTheDialogClosesWithoutAsking) {
    FakeRun run;
    ClosePolicy policy(run);
    Asker ask;
    EXPECT_EQ(policy.OnCloseRequest(ask.Fn()), Decision::Close);
    EXPECT_EQ(ask.asked, 0);
    EXPECT_EQ(run.stops, 0);
}

TEST(ClosePolicy, DuringARunItAsksAndOnlyYesStopsTheRun) {
    FakeRun run;
    run.running = true;
    ClosePolicy policy(run);
    Asker ask;

    // The default answer is "no": the close is refused, the run keeps going, and nothing is marked
    // for closing.
    EXPECT_EQ(policy.OnCloseRequest(ask.Fn()), Decision::Refused);
    EXPECT_EQ(ask.asked, 1);
    EXPECT_EQ(run.stops, 0);
    EXPECT_FALSE(policy.ClosingAfterRun());

    ask.answer = true;
    // A "yes" during a run stops it once and defers the close until OnRunEnded.
    EXPECT_EQ(policy.OnCloseRequest(ask.Fn()), Decision::CloseWhenRunEnds);
    EXPECT_EQ(ask.asked, 2);
    EXPECT_EQ(run.stops, 1);
    EXPECT_TRUE(policy.ClosingAfterRun());

    // Already closing: nothing more is asked or stopped.
    EXPECT_EQ(policy.OnCloseRequest(ask.Fn()), Decision::Refused);
    EXPECT_EQ(ask.asked, 2);
    EXPECT_EQ(run.stops, 1);

    // The run must have ended before OnRunEnded is called; the first call returns true and clears
    // the pending close, so a second call returns false.
    run.running = false;
    EXPECT_TRUE(policy.OnRunEnded()) << "the dialog closes once the run has ended";
    EXPECT_FALSE(policy.OnRunEnded()) << "and only once";
    EXPECT_FALSE(policy.ClosingAfterRun());
}

TEST(ClosePolicy, ARunThatEndsNormallyDoesNotCloseTheDialog) {
    FakeRun run;
    run.running = true;
    ClosePolicy policy(run);
    run.running = false;
    // No close was requested during the run, so its end gives no reason to close.
    EXPECT_FALSE(policy.OnRunEnded());
}

TEST(ClosePolicy, RefusedWithoutAskingWhileAQuestionIsOpen) {
    FakeRun run;
    run.running = true;
    ClosePolicy policy(run);
    Asker ask{.answer = true};
    {
        // While this guard is alive, requests are refused before the asker is called; leaving the
        // block lets the next request ask normally.
        ClosePolicy::OpenQuestion open(policy);
        EXPECT_EQ(policy.OnCloseRequest(ask.Fn()), Decision::Refused);
    }
    EXPECT_EQ(ask.asked, 0);
    EXPECT_EQ(run.stops, 0);
    // Once the update thread's question is answered, closing asks again.
    EXPECT_EQ(policy.OnCloseRequest(ask.Fn()), Decision::CloseWhenRunEnds);
    EXPECT_EQ(ask.asked, 1);
}

TEST(ClosePolicy, ASecondRequestWhileTheQuestionIsOpenIsRefused) {
    FakeRun run;
    run.running = true;
    ClosePolicy policy(run);
    Asker ask{.answer = true};
    Decision nested = Decision::Close;
    Asker inner;
    // The inner request arrives while the outer question is still open, so it is refused without
    // calling inner; the outer "yes" still stops the run exactly once.
    ask.whileAsking = [&] { nested = policy.OnCloseRequest(inner.Fn()); };
    EXPECT_EQ(policy.OnCloseRequest(ask.Fn()), Decision::CloseWhenRunEnds);
    EXPECT_EQ(nested, Decision::Refused);
    EXPECT_EQ(inner.asked, 0);
    EXPECT_EQ(run.stops, 1);
}

TEST(ClosePolicy, WhenTheRunEndsDuringTheQuestionTheAnswerAloneDecides) {
    for (const bool answer : {true, false}) {
        FakeRun run;
        run.running = true;
        ClosePolicy policy(run);
        Asker ask{.answer = answer};
        // The run ends while the question is open, so the answer alone decides: "yes" closes at
        // once and "no" refuses, and no stop is sent either way.
        ask.whileAsking = [&] { run.running = false; };
        EXPECT_EQ(policy.OnCloseRequest(ask.Fn()), answer ? Decision::Close : Decision::Refused);
        EXPECT_EQ(run.stops, 0) << "nothing is left to stop";
        EXPECT_FALSE(policy.ClosingAfterRun());
    }
}

}  // namespace
}  // namespace vorlix
