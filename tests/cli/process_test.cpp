// The vorlix-fw executable itself, as a shell, a pipe or a service manager runs it: what only a real process
// shows (signals, and whether its output is held back in a buffer).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/firmware_files.h"

extern char** environ;

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// The program under test: the build's, or another one named in VORLIX_FW_UNDER_TEST (an installed one, an
// older build).
const char* Binary() {
    const char* other = std::getenv("VORLIX_FW_UNDER_TEST");
    return other && *other ? other : test::BuiltFwBinary();
}

// A child with its stdout and stderr on pipes; killed and reaped if the test leaves it running. `runtime`:
// its XDG_RUNTIME_DIR (where the receivers' locks are), so that tests running at once never share a lock.
class Child {
  public:
    explicit Child(std::vector<std::string> args, const std::string& runtime = {}) {
        int out[2], err[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        args.insert(args.begin(), Binary());
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            if (runtime.empty() || std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) {
                envText.emplace_back(*e);
            }
        }
        if (!runtime.empty()) {
            envText.push_back("XDG_RUNTIME_DIR=" + runtime);
        }
        std::vector<char*> envp;
        for (auto& e : envText) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            close(m_out);
        }
        close(m_err);
    }

    pid_t pid() const { return m_pid; }
    // What a reader that has read enough does (`| head -1`): its end of the pipe goes.
    void CloseStdout() {
        close(m_out);
        m_out = -1;
    }
    bool Running() {
        if (m_reaped) {
            return false;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            m_status = status;
            return false;
        }
        return true;
    }

    // Reads stdout until `line` has come, the pipe ends, or `bound` has passed; whether it came.
    bool WaitForLine(const std::string& prefix, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (m_stdout.find("\n" + prefix) == std::string::npos && m_stdout.rfind(prefix, 0) != 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !ReadSome(m_out, m_stdout, left)) {
                return false;
            }
        }
        return true;
    }

    // Reads both pipes to their end and reaps the child; its exit status, or -1 when it did not end in time.
    int Finish(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        bool outOpen = m_out >= 0, errOpen = true;
        while (outOpen || errOpen) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                return -1;
            }
            pollfd fds[2] = {{outOpen ? m_out : -1, POLLIN, 0}, {errOpen ? m_err : -1, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            if (outOpen && fds[0].revents) {
                outOpen = Drain(m_out, m_stdout);
            }
            if (errOpen && fds[1].revents) {
                errOpen = Drain(m_err, m_stderr);
            }
        }
        if (!m_reaped) {
            waitpid(m_pid, &m_status, 0);  // both pipes closed: it has ended or is ending
            m_reaped = true;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }

    const std::string& Stdout() const { return m_stdout; }
    const std::string& Stderr() const { return m_stderr; }

  private:
    static bool Drain(int fd, std::string& into) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }
    static bool ReadSome(int fd, std::string& into, std::chrono::milliseconds bound) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(bound.count())) > 0 && Drain(fd, into);
    }

    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_stdout, m_stderr;
};

// A flash on the simulated receiver in real time, long enough (about 2200 chunks) to be stopped mid-write.
class ProcessTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    const std::string runtime = dir.path().string();  // the children's XDG_RUNTIME_DIR
    std::string file = dir.Write("fw.dat", test::MakeFirmware({.version = 216, .bodyLength = 100'000}));
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr auto npos = std::string::npos;

// Through a pipe each progress line arrives while the write runs; SIGTERM and SIGHUP then stop the flash at
// the next chunk boundary, exactly as Ctrl-C does: exit 5, the receiver left in boot mode, and what to do
// next.
TEST_F(ProcessTest, TermAndHangUpStopAtAChunkBoundaryLikeCtrlC) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Child child({"--simulate", "flash", file, "--yes"}, runtime);
        // The bound only holds a broken build from hanging the test: the line comes within a second.
        ASSERT_TRUE(child.WaitForLine("progress ", 60s)) << child.Stdout();
        EXPECT_TRUE(child.Running()) << "the progress line came only at the end:\n" << child.Stdout();
        ASSERT_EQ(kill(child.pid(), signal), 0);
        EXPECT_EQ(child.Finish(60s), 5) << child.Stderr();
        EXPECT_NE(child.Stderr().find("flash: interrupted before chunk "), std::string::npos)
            << child.Stderr();
        EXPECT_NE(child.Stderr().find("the receiver stays in boot mode, and running flash again recovers it"),
                  std::string::npos)
            << child.Stderr();
        EXPECT_EQ(child.Stdout().find("Firmware upgraded!"), std::string::npos);
    }
}

// Two programs on one receiver: while the first writes it, a second flash and a station are told at once who
// has it, send it nothing (not even a query), and end with 7; the station's record says busy. The first is
// left alone and finishes. A lock whose holder was killed is free again.
TEST_F(ProcessTest, ASecondProgramIsToldTheReceiverIsBusyAndSendsItNothing) {
    // About 6500 chunks at two 1 ms frames each: long enough for both others to come and go meanwhile.
    const std::string big = dir.Write("big.dat", test::MakeFirmware({.version = 216, .bodyLength = 300'000}));
    Child first({"--simulate", "flash", big, "--yes"}, runtime);
    ASSERT_TRUE(first.WaitForLine("progress ", 60s)) << first.Stderr();
    const std::string who =
        "vorlix-fw (pid " + std::to_string(first.pid()) + ") is updating the receiver on port 1-1";

    const std::string trace = runtime + "/second.jsonl";
    Child second({"--simulate", "--trace", trace, "flash", big, "--yes"}, runtime);
    EXPECT_EQ(second.Finish(60s), 7) << second.Stderr();
    EXPECT_NE(second.Stderr().find("flash: " + who + "; nothing was sent to it"), npos) << second.Stderr();
    EXPECT_EQ(Contents(trace).find("\"kind\":\"out\""), npos) << Contents(trace);

    const std::string results = runtime + "/results.csv";
    Child station({"--simulate", "flash", big, "--watch", "--yes", "--count", "1", "--results", results},
                  runtime);
    EXPECT_EQ(station.Finish(60s), 7) << station.Stderr();
    const std::string rows = Contents(results);
    EXPECT_NE(rows.find(",1-1,/sim/hidraw0,busy,7,"), npos) << rows;
    EXPECT_NE(rows.find(who), npos) << rows;

    ASSERT_TRUE(first.Running()) << "the first flash ended before the others were tried";
    EXPECT_EQ(first.Finish(120s), 0) << first.Stderr();
    EXPECT_NE(first.Stdout().find("Firmware upgraded!"), npos) << first.Stdout();

    Child killed({"--simulate", "flash", file, "--yes"}, runtime);
    ASSERT_TRUE(killed.WaitForLine("progress ", 60s)) << killed.Stderr();
    ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
    EXPECT_EQ(killed.Finish(60s), 128 + SIGKILL);
    Child after({"--simulate", "flash", file, "--yes"}, runtime);
    EXPECT_EQ(after.Finish(120s), 0) << after.Stderr();
}

// Output never decides an update: a reader that stops reading (`| head -1`) leaves the flash to finish, and
// the exit status says the output was lost; a station stops taking receivers, finishes the ones in flight
// and writes every row.
TEST_F(ProcessTest, AClosedPipeNeitherEndsAFlashNorLosesARow) {
    Child flash({"--simulate", "flash", file, "--yes"}, runtime);
    ASSERT_TRUE(flash.WaitForLine("progress ", 60s)) << flash.Stderr();
    flash.CloseStdout();
    EXPECT_EQ(flash.Finish(120s), 8) << flash.Stderr();
    EXPECT_NE(flash.Stderr().find("flash: some of the output could not be written"), npos) << flash.Stderr();

    const std::string results = runtime + "/results.csv";
    Child station({"--simulate", "2", "flash", file, "--watch", "--yes", "--results", results}, runtime);
    ASSERT_TRUE(station.WaitForLine("arrived ", 60s)) << station.Stderr();
    station.CloseStdout();
    EXPECT_EQ(station.Finish(120s), 8) << station.Stderr();
    const std::string rows = Contents(results);
    EXPECT_NE(rows.find(",1-1,/sim/hidraw0,ok,0,"), npos) << rows;
    EXPECT_NE(rows.find(",1-2,/sim/hidraw1,ok,0,"), npos) << rows;
}

// However many signals come, and however close together, they are one stop request: the flash stops at the
// next chunk boundary (exit 5, never killed by the second), and a station writes the row of each receiver in
// flight.
TEST_F(ProcessTest, SignalsInQuickSuccessionAreOneStopRequest) {
    struct Case {
        int signal;
        int times;
        std::chrono::milliseconds apart;
    };
    for (const Case c : {Case{SIGTERM, 2, 5ms}, Case{SIGHUP, 2, 1ms}, Case{SIGINT, 3, 2ms}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " x" + std::to_string(c.times));
        Child child({"--simulate", "flash", file, "--yes"}, runtime);
        ASSERT_TRUE(child.WaitForLine("progress ", 60s)) << child.Stdout();
        for (int i = 0; i < c.times; ++i) {
            ASSERT_EQ(kill(child.pid(), c.signal), 0);
            std::this_thread::sleep_for(c.apart);
        }
        EXPECT_EQ(child.Finish(60s), 5) << child.Stderr();
        EXPECT_NE(child.Stderr().find("flash: interrupted before chunk "), npos) << child.Stderr();
    }

    const std::string results = runtime + "/station.csv";
    Child station({"--simulate", "flash", file, "--watch", "--yes", "--results", results}, runtime);
    ASSERT_TRUE(station.WaitForLine("progress 1-1 ", 60s)) << station.Stderr();
    // What a closing terminal sends: two hang-ups, close together.
    ASSERT_EQ(kill(station.pid(), SIGHUP), 0);
    std::this_thread::sleep_for(1ms);
    ASSERT_EQ(kill(station.pid(), SIGHUP), 0);
    EXPECT_EQ(station.Finish(60s), 5) << station.Stderr();
    EXPECT_NE(Contents(results).find(",1-1,/sim/hidraw0,cancelled,5,"), npos) << Contents(results);
}

}  // namespace
}  // namespace vorlix
