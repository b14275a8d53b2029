#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/receiver_lock.h"

namespace vorlix {

namespace {

class FileLock final : public ReceiverLock {
  public:
    explicit FileLock(int fd) : m_fd(fd) {}
    // Closing the last descriptor of the open file releases the flock; the file stays, so that two programs
    // never lock two different files of one name (one deleting it while the other opens it).
    ~FileLock() override { close(m_fd); }

  private:
    int m_fd;
};

std::string Reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// A folder fit for the locks: a real folder (not a link) owned by this user, which nobody else may write.
std::string FolderProblem(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return Reason(path, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return path + " is not a folder";
    }
    if (st.st_uid != geteuid()) {
        return path + " belongs to another user";
    }
    if ((st.st_mode & 0077) != 0) {
        return path + " may be written by other users (its mode is not 0700)";
    }
    return {};
}

// $XDG_RUNTIME_DIR/vorlix-update, made on first use; without a runtime directory, /tmp/vorlix-update-UID,
// which another user could have made first, so it is checked before anything is put in it.
bool LockFolder(std::string& folder, std::string& problem) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        folder = std::string(runtime) + "/vorlix-update";
    } else {
        folder = "/tmp/vorlix-update-" + std::to_string(geteuid());
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = Reason(folder, errno);
        return false;
    }
    problem = FolderProblem(folder);
    return problem.empty();
}

class FileLocks final : public ReceiverLocks {
  public:
    explicit FileLocks(ReceiverLockPlace place) : m_place(std::move(place)) {}

    LockAttempt TryLock(const LockKey& key) override {
        LockAttempt attempt;
        std::string folder;
        if (!LockFolder(folder, attempt.reason)) {
            return attempt;
        }
        const std::string path =
            folder + "/" + (m_place.space.empty() ? "" : m_place.space + "-") + key.FileName() + ".lock";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            attempt.reason = Reason(path, errno);
            return attempt;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                attempt.end = LockAttempt::End::Busy;
                attempt.holder = Holder(fd);
            } else {
                attempt.reason = Reason(path, error);
            }
            close(fd);
            return attempt;
        }
        // Who holds it, for the program that asks next: "vorlix-fw (pid 4242)". Written only while locked.
        const std::string holder = m_place.program + " (pid " + std::to_string(getpid()) + ")\n";
        if (ftruncate(fd, 0) != 0 || pwrite(fd, holder.data(), holder.size(), 0) < 0) {
            // The lock holds all the same; the next program only cannot say who has it.
        }
        attempt.end = LockAttempt::End::Held;
        attempt.lock = std::make_unique<FileLock>(fd);
        return attempt;
    }

  private:
    // The holder's line, as it wrote it; empty when it has not written it yet (or it is not ours to read).
    static std::string Holder(int fd) {
        char text[128];
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        if (n <= 0) {
            return {};
        }
        std::string line(text, static_cast<size_t>(n));
        line = line.substr(0, line.find('\n'));
        for (const char c : line) {
            if (static_cast<unsigned char>(c) < 0x20) {
                return {};  // not a line a holder writes
            }
        }
        return line;
    }

    const ReceiverLockPlace m_place;
};

}  // namespace

std::unique_ptr<ReceiverLocks> MakeSystemReceiverLocks(ReceiverLockPlace place) {
    return std::make_unique<FileLocks>(std::move(place));
}

}  // namespace vorlix
