/*
 * Runs the browser build's HID bus and clock on the page script's WebHID object. Enumerate asks
 * the script to refresh its list, reads each entry by index and names it "webhid:" plus its key.
 * Open parses that key back, and the connection then writes, reads and closes by it. Every waiting
 * call suspends through ASYNCIFY instead of blocking.
 */
#include "device/webhid/webhid_bus.h"

#include <emscripten.h>

#include <algorithm>
#include <string>

namespace vorlix {

namespace {

// The script's side (web/hid.js, as Module.webhid). Each call that waits is awaited here, which ASYNCIFY
// turns into a return to the browser's event loop.
// clang-format off
EM_ASYNC_JS(int, webhid_refresh, (), { return await Module.webhid.refresh(); });
// These read the list the last refresh built, so they hold only for indices below the count it
// returned.
EM_JS(int, webhid_key, (int i), { return Module.webhid.entry(i).key; });
EM_JS(int, webhid_vendor, (int i), { return Module.webhid.entry(i).vendorId; });
EM_JS(int, webhid_product, (int i), { return Module.webhid.entry(i).productId; });
EM_ASYNC_JS(int, webhid_open, (int key), { return await Module.webhid.open(key); });
EM_JS(void, webhid_close, (int key), { Module.webhid.close(key); });
EM_ASYNC_JS(int, webhid_write, (int key, const uint8_t* bytes, int length), {
    return await Module.webhid.write(key, HEAPU8.slice(bytes, bytes + length));
});
EM_ASYNC_JS(int, webhid_read, (int key, uint8_t* out, int capacity, int timeoutMs), {
    const report = await Module.webhid.read(key, timeoutMs);
    if (typeof report === "number") {
        return report;
    }
    const n = Math.min(report.length, capacity);
    HEAPU8.set(report.subarray(0, n), out);
    return n;
});
EM_ASYNC_JS(void, webhid_sleep, (int ms), { await new Promise((done) => setTimeout(done, ms)); });
// clang-format on

// What a read returns instead of a length (web/hid.js): -1 timed out, -2 the device is gone.
constexpr int READ_DEVICE_GONE = -2;
// sizeof counts the trailing NUL, which Open subtracts to find where the key starts.
constexpr char PATH_PREFIX[] = "webhid:";

class WebHidConnection final : public HidConnection {
  public:
    explicit WebHidConnection(int key) : m_key(key) {}
    ~WebHidConnection() override { webhid_close(m_key); }

    bool Write(std::span<const uint8_t> report) override {
        // An empty report is refused without calling the script; otherwise a nonzero answer from
        // the script means the write went through.
        return !report.empty() && webhid_write(m_key, report.data(), static_cast<int>(report.size())) != 0;
    }

    ReadOutcome Read(std::span<uint8_t> report, std::chrono::milliseconds timeout) override {
        // Clamped to 0 through 600000 ms so it fits the int the script takes; a negative timeout
        // becomes 0.
        const int ms = static_cast<int>(std::clamp<int64_t>(timeout.count(), 0, 600000));
        const int n = webhid_read(m_key, report.data(), static_cast<int>(report.size()), ms);
        if (n == READ_DEVICE_GONE) {
            return {ReadStatus::Gone, 0};
        }
        if (n < 0) {
            return {ReadStatus::TimedOut, 0};
        }
        return {ReadStatus::Received, static_cast<size_t>(n)};
    }

  private:
    int m_key;
};

}  // namespace

Clock::TimePoint BrowserClock::Now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void BrowserClock::SleepFor(Duration d) {
    if (d > Duration::zero()) {
        // Rounded up to whole milliseconds, so a wait of 1.2 ms sleeps for 2 ms and never for less
        // than asked.
        webhid_sleep(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count()));
    }
}

void BrowserClock::WaitUntil(TimePoint t, std::unique_lock<std::mutex>&, std::condition_variable&) {
    // The lock and the condition variable go unused, since with one thread nothing can notify. A
    // time already past sleeps not at all.
    SleepFor(t - Now());
}

std::optional<std::vector<HidInterfaceInfo>> WebHidBus::Enumerate() {
    const int n = webhid_refresh();
    // A negative count means the script could not list devices, which is reported as nullopt and
    // not as an empty list.
    if (n < 0) {
        return std::nullopt;
    }
    std::vector<HidInterfaceInfo> list;
    for (int i = 0; i < n; ++i) {
        HidInterfaceInfo info;
        info.path = PATH_PREFIX + std::to_string(webhid_key(i));
        info.vendorId = static_cast<uint16_t>(webhid_vendor(i));
        info.productId = static_cast<uint16_t>(webhid_product(i));
        list.push_back(std::move(info));
    }
    return list;
}

OpenResult WebHidBus::Open(const std::string& path) {
    if (path.rfind(PATH_PREFIX, 0) != 0) {
        return {nullptr, OpenError::NotFound};
    }
    const int key = std::stoi(path.substr(sizeof PATH_PREFIX - 1));
    // The script answers 0 for opened and 1 for not found; any other code reads as Other.
    switch (webhid_open(key)) {
        case 0:
            return {std::make_unique<WebHidConnection>(key), OpenError::None};
        case 1:
            return {nullptr, OpenError::NotFound};
        default:
            return {nullptr, OpenError::Other};
    }
}

}  // namespace vorlix
