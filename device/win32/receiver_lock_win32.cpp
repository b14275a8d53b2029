#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "device/receiver_lock.h"
#include "text/utf16.h"

namespace vorlix {

namespace {

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = Utf16FromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string SystemReason(DWORD error) {
    return "system error " + std::to_string(error);
}

// A named mutex owned by the thread that took it, with a small named mapping beside it that holds the
// holder's name. When the process ends, however it ends, the system abandons the mutex: the next program
// takes it as free. The mutex is released on the thread that took it (the lock is taken and dropped by one
// thread: a receiver's worker, or the dialog's UI thread).
class MutexLock final : public ReceiverLock {
  public:
    MutexLock(HANDLE mutex, HANDLE holder, std::string name)
        : m_mutex(mutex), m_holder(holder), m_name(std::move(name)) {}
    ~MutexLock() override;

  private:
    HANDLE m_mutex;
    HANDLE m_holder;
    std::string m_name;
};

// The names this process holds. A mutex is taken again by the thread that owns it, where a second program (or
// a second lock in this one, as a second open of a lock file is under POSIX) must find it busy.
std::mutex g_heldMutex;
std::set<std::string> g_held;

MutexLock::~MutexLock() {
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
    if (m_holder) {
        CloseHandle(m_holder);
    }
    std::lock_guard lock(g_heldMutex);
    g_held.erase(m_name);
}

constexpr DWORD kHolderBytes = 128;

class MutexLocks final : public ReceiverLocks {
  public:
    explicit MutexLocks(ReceiverLockPlace place) : m_place(std::move(place)) {}

    LockAttempt TryLock(const LockKey& key) override {
        LockAttempt attempt;
        // Local\: the session's namespace, which a program of this user's session shares.
        const std::string name =
            "Local\\vorlix-update-" + (m_place.space.empty() ? "" : m_place.space + "-") + key.FileName();
        HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
        if (!mutex) {
            attempt.reason = "the lock " + name + " cannot be made: " + SystemReason(GetLastError());
            return attempt;
        }
        HANDLE holder = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHolderBytes,
                                           Wide(name + "-holder").c_str());
        std::lock_guard held(g_heldMutex);
        const DWORD waited = g_held.contains(name) ? WAIT_TIMEOUT : WaitForSingleObject(mutex, 0);
        if (waited == WAIT_TIMEOUT) {
            attempt.end = LockAttempt::End::Busy;
            attempt.holder = ReadHolder(holder);
            if (holder) {
                CloseHandle(holder);
            }
            CloseHandle(mutex);
            return attempt;
        }
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {  // abandoned: its holder died, ours now
            attempt.reason = "the lock " + name + " cannot be taken: " + SystemReason(GetLastError());
            if (holder) {
                CloseHandle(holder);
            }
            CloseHandle(mutex);
            return attempt;
        }
        WriteHolder(holder, m_place.program + " (pid " + std::to_string(GetCurrentProcessId()) + ")");
        attempt.end = LockAttempt::End::Held;
        g_held.insert(name);
        attempt.lock = std::make_unique<MutexLock>(mutex, holder, name);
        return attempt;
    }

  private:
    static std::string ReadHolder(HANDLE mapping) {
        if (!mapping) {
            return {};
        }
        const auto* view =
            static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kHolderBytes));
        if (!view) {
            return {};
        }
        std::string text(view, strnlen(view, kHolderBytes - 1));
        UnmapViewOfFile(view);
        return text;
    }
    static void WriteHolder(HANDLE mapping, const std::string& text) {
        if (!mapping) {
            return;  // the lock holds all the same; the next program only cannot say who has it
        }
        auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kHolderBytes));
        if (!view) {
            return;
        }
        const size_t n = std::min<size_t>(text.size(), kHolderBytes - 1);
        memcpy(view, text.data(), n);
        view[n] = '\0';
        UnmapViewOfFile(view);
    }

    const ReceiverLockPlace m_place;
};

}  // namespace

std::unique_ptr<ReceiverLocks> MakeSystemReceiverLocks(ReceiverLockPlace place) {
    return std::make_unique<MutexLocks>(std::move(place));
}

}  // namespace vorlix
