/*
 * Adapts HidrawApi to HidBus. Enumerate keeps the first entry for each path. Open enumerates again
 * and opens only a listed path. It decides from the report descriptor whether reports are numbered
 * and wraps the handle in HidapiConnection, whose Read waits against one deadline and reframes
 * each report with ToInputReport. CreateMonitor prefers a udev monitor and otherwise polls
 * Enumerate.
 */
#include "device/hidapi/hidapi_bus.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "device/chid.h"
#include "device/hidapi/report_framing.h"
#include "device/hidapi/udev_monitor.h"
#include "device/rescan_monitor.h"

namespace vorlix {

namespace {

constexpr size_t kReadBufferSize = 256;  // larger than any report: a short buffer loses the rest of one

class HidapiConnection final : public HidConnection {
  public:
    // Holds references to the bus's api and clock, so the HidapiBus must outlive every connection
    // it opened.
    HidapiConnection(HidrawApi& api, std::unique_ptr<HidrawApi::Handle> handle, bool numbered, Clock& clock)
        : m_api(api), m_handle(std::move(handle)), m_numbered(numbered), m_clock(clock) {}

    bool Write(std::span<const uint8_t> report) override {
        int error = 0;
        return m_api.Write(*m_handle, report, error) >= 0;
    }

    ReadOutcome Read(std::span<uint8_t> report, std::chrono::milliseconds timeout) override {
        // The deadline is fixed once so that reads retried after EINTR wait only for what is left:
        // a 100 ms time-out interrupted at 40 ms gives the next read 60 ms.
        const auto deadline = m_clock.Now() + timeout;
        for (auto left = timeout;;
             left = std::chrono::ceil<std::chrono::milliseconds>(deadline - m_clock.Now())) {
            std::array<uint8_t, kReadBufferSize> raw{};
            int error = 0;
            const int n = m_api.ReadTimeout(*m_handle, raw,
                                            static_cast<int>(std::max<int64_t>(left.count(), 0)), error);
            if (n > 0) {
                const size_t len =
                    ToInputReport(std::span(raw).first(static_cast<size_t>(n)), m_numbered, report);
                return {ReadStatus::Received, len};
            }
            if (n == 0) {
                return {ReadStatus::TimedOut, 0};
            }
            // EINTR before the deadline reads again; EINTR at or after it counts as a time-out,
            // and any other failure as the device gone.
            if (error == EINTR && m_clock.Now() < deadline) {
                continue;
            }
            return {error == EINTR ? ReadStatus::TimedOut : ReadStatus::Gone, 0};
        }
    }

  private:
    HidrawApi& m_api;
    std::unique_ptr<HidrawApi::Handle> m_handle;
    bool m_numbered;
    Clock& m_clock;
};

}  // namespace

HidapiBus::HidapiBus(std::unique_ptr<HidrawApi> api, Clock& clock) : m_api(std::move(api)), m_clock(clock) {}

HidapiBus::~HidapiBus() = default;

OpenError HidapiBus::FoldOpenErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenError::PermissionDenied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return OpenError::NotFound;
        default:
            return OpenError::Other;
    }
}

std::optional<std::vector<HidInterfaceInfo>> HidapiBus::Enumerate() {
    auto entries = m_api->Enumerate();
    if (!entries) {
        return std::nullopt;
    }
    std::vector<HidInterfaceInfo> list;
    for (const auto& e : *entries) {
        // A linear search over what is kept so far keeps the first entry of each path, in
        // enumeration order.
        const bool seen = std::any_of(list.begin(), list.end(),
                                      [&](const HidInterfaceInfo& i) { return i.path == e.path; });
        if (!seen) {
            list.push_back(
                {e.path, e.vendorId, e.productId, e.interfaceNumber, e.usagePage, e.port, e.serial});
        }
    }
    return list;
}

OpenResult HidapiBus::Open(const std::string& path) {
    // Enumerating first means only a path the system currently lists is opened; a failed
    // enumeration folds to Other.
    auto present = Enumerate();
    if (!present) {
        return {nullptr, OpenError::Other};
    }
    auto it = std::find_if(present->begin(), present->end(), [&](const auto& i) { return i.path == path; });
    if (it == present->end()) {
        return {nullptr, OpenError::NotFound};
    }
    int error = 0;
    auto handle = m_api->Open(path, error);
    if (!handle) {
        return {nullptr, FoldOpenErrno(error)};
    }
    // Numbered or not decides whether hidraw hands the report ID back; the descriptor says which. Without it,
    // the receiver's own rule applies: normal mode is numbered, boot mode is not.
    bool numbered = it->productId != HID_PID_BOOT;
    if (auto descriptor = m_api->ReportDescriptor(path)) {
        numbered = DescriptorUsesReportIds(*descriptor);
    }
    return {std::make_unique<HidapiConnection>(*m_api, std::move(handle), numbered, m_clock),
            OpenError::None};
}

std::unique_ptr<DeviceMonitor> HidapiBus::CreateMonitor() {
    // Without a udev daemon a udev monitor is created without error and never hears anything.
    std::error_code ec;
    // The error_code overload does not throw; an error counts as no daemon and leads to the rescan
    // monitor.
    if (std::filesystem::exists("/run/udev/control", ec)) {
        if (auto udev = UdevMonitor::Create()) {
            return udev;
        }
    }
    // The rescan monitor calls back into this bus, so the bus must outlive it.
    return std::make_unique<RescanMonitor>([this] { return Enumerate(); }, RESCAN_POLL_INTERVAL);
}

}  // namespace vorlix
