#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vorlix {

// One program per receiver. Before anything that changes a receiver (the boot request, or the write of one
// found in boot mode), a front end takes an exclusive lock keyed by what follows the receiver through boot
// mode and back: its USB port, or its node where the backend cannot tell the port. The lock is held until the
// receiver is back or the run ends, and it dies with the process that holds it, so a crashed program never
// leaves a receiver locked.
//
// Linux and other POSIX systems: an advisory lock (flock) on one file per receiver under the user's runtime
// directory ($XDG_RUNTIME_DIR/vorlix-update/), or, where there is none, under /tmp/vorlix-update-UID/, a
// folder that must be the user's own with mode 0700. Windows: a named mutex per receiver in the session's
// namespace. The holder writes its program name and process ID beside the lock, so a second program can say
// who has it.

// The key of a receiver's lock (what follows it through boot mode; compare ReceiverKey in device/chid.h,
// which also tells the node and the mode apart).
struct LockKey {
    std::string port;  // its USB port; empty when the backend cannot tell
    std::string node;  // its node, used when there is no port

    // "port 1-2" or "/dev/hidraw3": how the messages name the receiver.
    std::string Name() const;
    // The key as a file or object name: letters, digits, '.', '-' and '_' only.
    std::string FileName() const;
};

// A held lock; released when destroyed.
class ReceiverLock {
  public:
    virtual ~ReceiverLock() = default;
};

struct LockAttempt {
    enum class End {
        Held,     // ours until `lock` is destroyed
        Busy,     // another program holds it
        NoPlace,  // no lock can be made here (no usable folder, a failing system call): go on without one
    };
    End end = End::NoPlace;
    std::unique_ptr<ReceiverLock> lock;  // with Held
    // With Busy: who holds it, "vorlix-fw (pid 4242)", when the holder wrote it; empty otherwise.
    std::string holder;
    std::string reason;  // with NoPlace: why
};

// "vorlix-fw (pid 4242) is updating the receiver on port 1-2"; "another program is updating the receiver
// at /dev/hidraw3" when the holder is unknown.
std::string BusyText(const LockKey& key, const std::string& holder);

class ReceiverLocks {
  public:
    virtual ~ReceiverLocks() = default;
    // Never waits: a receiver that is busy is busy now.
    virtual LockAttempt TryLock(const LockKey& key) = 0;
};

struct ReceiverLockPlace {
    // The program name the holder writes ("vorlix-fw", "vorlix-update").
    std::string program;
    // Put in front of every key, so that simulated receivers ("sim") never share a lock with real ones on a
    // port of the same name.
    std::string space;
};

// The system's locks (the backend of this build).
std::unique_ptr<ReceiverLocks> MakeSystemReceiverLocks(ReceiverLockPlace place);

}  // namespace vorlix
