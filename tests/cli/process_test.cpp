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
#include <string>
#include <vector>

#include "tests/support/firmware_files.h"

extern char** environ;

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// A child with its stdout and stderr on pipes; killed and reaped if the test leaves it running.
class Child {
  public:
    explicit Child(std::vector<std::string> args) {
        int out[2], err[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        args.insert(args.begin(), VORLIX_FW_BINARY);
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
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
        close(m_out);
        close(m_err);
    }

    pid_t pid() const { return m_pid; }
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
        bool outOpen = true, errOpen = true;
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
    std::string file = dir.Write("fw.dat", test::MakeFirmware({.version = 216, .bodyLength = 100'000}));
};

// Through a pipe each progress line arrives while the write runs; SIGTERM and SIGHUP then stop the flash at
// the next chunk boundary, exactly as Ctrl-C does: exit 5, the receiver left in boot mode, and what to do
// next.
TEST_F(ProcessTest, TermAndHangUpStopAtAChunkBoundaryLikeCtrlC) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Child child({"--simulate", "flash", file, "--yes"});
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

}  // namespace
}  // namespace vorlix
