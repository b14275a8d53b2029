/*
 * Tests Win32HidBus through FakeWin32HidApi, which scripts interface enumeration, device-node
 * parents, handle opening and overlapped reads and writes, and logs the calls whose order matters.
 * The bus takes ownership of the fake while each test keeps a raw pointer to configure and inspect
 * it. The cases cover enumeration and port lookup, opening and its error mapping, and bounded
 * writes and reads with cancellation. Further cases cover CHid driving the bus, and the device
 * monitor's notices and slow rescan on a VirtualClock. A last test uses the system API itself.
 */
#include "device/win32/win32_hid_bus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>

#include "device/chid.h"
#include "device/clock.h"
#include "device/win32/win32_hid_api.h"

namespace vorlix {
namespace {

// Handles are plain tags: 0x5E7 is the interface set, 0xE7 the only event, and 0x1000 + n the
// handle of the n-th Open call, which GetAttributes decodes back.
HANDLE FakeHandle(intptr_t n) {
    return reinterpret_cast<HANDLE>(n);
}

// Stands in for SetupAPI, the HID class driver and the file system: a list of interfaces, scripted reads, and
// a log of the calls that matter for ordering.
class FakeWin32HidApi final : public Win32HidApi {
  public:
    // The interface's position in interfaces is its enumeration index, which EnumInterface stores
    // in Reserved for every later query.
    struct Interface {
        std::wstring path;
        USHORT vendorId = 0;
        USHORT productId = 0;
        // Open of this path fails with ERROR_ACCESS_DENIED.
        bool openFails = false;
        // GetAttributes on a handle for this path returns false.
        bool attributesFail = false;
        int detailFailures = 0;  // detail queries that fail even with a buffer of the right size
        // The device nodes above the interface's own, nearest first: device ID and first location path.
        std::vector<std::pair<std::wstring, std::wstring>> parents = {};
    };
    // Open's arguments are recorded so tests can check access, share and flags.
    struct OpenCall {
        std::wstring path;
        DWORD access;
        DWORD share;
        DWORD flags;
    };
    // With no step queued, Read behaves as a pending read whose wait times out.
    struct ReadStep {
        // Completes fills the buffer inside Read; Pending fills it only when Wait returns
        // WAIT_OBJECT_0.
        enum Kind { Completes, Pending, FailsAtOnce } kind = Completes;
        std::vector<uint8_t> data;
        DWORD error = 0;                    // FailsAtOnce: the error of ReadFile
        DWORD wait = WAIT_OBJECT_0;         // what the wait on the event returns
        bool completionFails = false;       // GetOverlappedResult reports a failed read
        std::vector<uint8_t> lateData;      // written into the buffer when a cancelled read completes
        bool completesAsCancelled = false;  // the report arrives as the read is cancelled: it succeeds
    };

    // Default-constructed, a write completes inside WriteFile.
    struct WriteStep {
        bool pending = false;               // WriteFile returns ERROR_IO_PENDING
        DWORD wait = WAIT_OBJECT_0;         // what the wait on its event returns
        bool completesAsCancelled = false;  // it completes while it is being cancelled
    };

    std::vector<Interface> interfaces;
    // Makes GetHidInterfaceSet return INVALID_HANDLE_VALUE.
    bool noSet = false;
    bool noEvent = false;          // CreateSignalledEvent fails
    std::deque<WriteStep> writes;  // the default: each write completes at once
    // Each Sleep's duration is recorded.
    std::vector<DWORD> sleeps;
    std::deque<ReadStep> reads;
    std::vector<OpenCall> opens;
    // The ordered names of calls whose sequence tests compare, such as event creation, I/O, waits,
    // cancels and closes.
    std::vector<std::string> log;
    // The bytes of every Write, copied at the time of the call.
    std::vector<std::vector<uint8_t>> written;
    // The time-out of each Wait, in calls order.
    std::vector<DWORD> waits;
    size_t failingOpen = 0;  // the number of the open call that fails (1 is the first), 0 for none
    DWORD failingOpenError = 0;
    // sizeQueries counts detail calls with a null buffer (size probes); detailQueries counts calls
    // with a buffer.
    int sizeQueries = 0;
    int detailQueries = 0;
    // Incremented on creation and decremented on release, so zero at the end means every set and
    // device handle was given back.
    int setsOpen = 0;
    int handlesOpen = 0;

    HDEVINFO GetHidInterfaceSet() override {
        if (noSet) {
            return INVALID_HANDLE_VALUE;
        }
        ++setsOpen;
        return FakeHandle(0x5E7);
    }
    void DestroyInterfaceSet(HDEVINFO) override { --setsOpen; }
    // Enumeration ends at the first index past the list.
    bool EnumInterface(HDEVINFO, DWORD index, SP_DEVICE_INTERFACE_DATA& data) override {
        if (index >= interfaces.size()) {
            return false;
        }
        data.Reserved = index;
        return true;
    }
    bool GetInterfaceDetail(HDEVINFO, SP_DEVICE_INTERFACE_DATA& data,
                            SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD& required,
                            DWORD& error) override {
        Interface& itf = interfaces.at(data.Reserved);
        // Like the system call, required covers the fixed part up to DevicePath plus the wide path
        // and its terminator.
        required = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                      (itf.path.size() + 1) * sizeof(wchar_t));
        // A null buffer is a size probe; it always fails with ERROR_INSUFFICIENT_BUFFER after
        // reporting required.
        if (detail == nullptr) {
            ++sizeQueries;
            error = ERROR_INSUFFICIENT_BUFFER;
            return false;
        }
        ++detailQueries;
        // The caller must set cbSize to the fixed struct size, not to the size of the buffer it
        // allocated.
        EXPECT_EQ(detail->cbSize, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
        // A buffer sized for an earlier, shorter path fails here, which the bus must answer with a
        // new probe.
        if (size < required) {
            error = ERROR_INSUFFICIENT_BUFFER;
            return false;
        }
        // Each failure is used up by one call even with a big enough buffer, so 1 is a passing
        // fault and a large count a lasting one.
        if (itf.detailFailures > 0) {
            --itf.detailFailures;
            error = ERROR_INVALID_USER_BUFFER;
            return false;
        }
        std::memcpy(detail->DevicePath, itf.path.c_str(), (itf.path.size() + 1) * sizeof(wchar_t));
        return true;
    }

    // Node n * 100 is interface n - 1's own; n * 100 + k its k-th parent.
    DEVINST InterfaceNode(HDEVINFO, SP_DEVICE_INTERFACE_DATA& data) override {
        return static_cast<DEVINST>((data.Reserved + 1) * 100);
    }
    // The last two digits count how far above the interface a node is. Past the last listed parent
    // it returns 0, which ends the walk; with two parents the chain is 100, 101, 102, 0.
    DEVINST ParentNode(DEVINST node) override {
        return node % 100 < interfaces.at(node / 100 - 1).parents.size() ? node + 1 : 0;
    }
    std::wstring DeviceId(DEVINST node) override { return Parent(node).first; }
    std::wstring FirstLocationPath(DEVINST node) override { return Parent(node).second; }
    // Parent k of interface n is parents[k - 1], so only nodes above the interface's own have an
    // entry.
    const std::pair<std::wstring, std::wstring>& Parent(DEVINST node) const {
        return interfaces.at(node / 100 - 1).parents.at(node % 100 - 1);
    }

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD flags, DWORD& error) override {
        // Every call is recorded before any failure, so opens.size() is this call's number;
        // failingOpen selects by that number before openFails is checked.
        opens.push_back({path, access, share, flags});
        if (opens.size() == failingOpen) {
            error = failingOpenError;
            return INVALID_HANDLE_VALUE;
        }
        for (size_t i = 0; i < interfaces.size(); ++i) {
            if (interfaces[i].path == path && interfaces[i].openFails) {
                error = ERROR_ACCESS_DENIED;
                return INVALID_HANDLE_VALUE;
            }
        }
        ++handlesOpen;
        // The handle encodes the call number so GetAttributes can find the path it was opened
        // with.
        return FakeHandle(0x1000 + static_cast<intptr_t>(opens.size()));
    }
    bool GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) override {
        EXPECT_EQ(attributes.Size, sizeof(HIDD_ATTRIBUTES));
        // Recovers the call number from the handle.
        const size_t opened = static_cast<size_t>(reinterpret_cast<intptr_t>(device) - 0x1000);
        const std::wstring& path = opens.at(opened - 1).path;
        for (const auto& itf : interfaces) {
            if (itf.path == path) {
                if (itf.attributesFail) {
                    return false;
                }
                attributes.VendorID = itf.vendorId;
                attributes.ProductID = itf.productId;
                return true;
            }
        }
        // A path that is not in interfaces has no attributes.
        return false;
    }
    void Close(HANDLE handle) override {
        // Closing the event is logged so tests see where it falls after the I/O; any other handle
        // counts as a device handle.
        if (handle == FakeHandle(0xE7)) {
            log.push_back("close event");
        } else {
            --handlesOpen;
        }
    }

    HANDLE CreateSignalledEvent() override {
        // Each Read and Write makes and closes its own event, as the expected logs show; noEvent
        // returns nullptr.
        log.push_back(noEvent ? "no event" : "create event");
        return noEvent ? nullptr : FakeHandle(0xE7);
    }
    void Sleep(DWORD milliseconds) override {
        log.push_back("sleep");
        sleeps.push_back(milliseconds);
    }
    // m_pending keeps the buffer pointer because a pending or cancelled read fills it later, in
    // Wait or GetOverlappedResult.
    bool Read(HANDLE, void* buffer, DWORD size, OVERLAPPED& overlapped, DWORD& error) override {
        log.push_back("read " + std::to_string(size));
        // From here Wait and GetOverlappedResult answer for this read rather than an earlier
        // write.
        m_writing = false;
        EXPECT_EQ(overlapped.hEvent, FakeHandle(0xE7));
        m_pending = buffer;
        m_step = reads.empty() ? ReadStep{ReadStep::Pending, {}, 0, WAIT_TIMEOUT} : reads.front();
        if (!reads.empty()) {
            reads.pop_front();
        }
        switch (m_step.kind) {
            case ReadStep::Completes:
                std::memcpy(buffer, m_step.data.data(), m_step.data.size());
                return true;
            case ReadStep::Pending:
                error = ERROR_IO_PENDING;
                return false;
            case ReadStep::FailsAtOnce:
                error = m_step.error;
                return false;
        }
        return false;
    }
    // Answers for the last I/O started; a read that is not satisfied leaves its buffer untouched
    // until the cancelled read completes.
    DWORD Wait(HANDLE, DWORD milliseconds) override {
        log.push_back("wait");
        waits.push_back(milliseconds);
        if (m_writing) {
            return m_write.wait;
        }
        if (m_step.kind == ReadStep::Pending && m_step.wait == WAIT_OBJECT_0) {
            std::memcpy(m_pending, m_step.data.data(), m_step.data.size());
        }
        return m_step.wait;
    }
    void CancelIo(HANDLE) override { log.push_back("cancel"); }
    // A write succeeds if its wait did or if it completes while being cancelled, and then it
    // reports all its bytes.
    bool GetOverlappedResult(HANDLE, OVERLAPPED&, DWORD& transferred, bool wait) override {
        log.push_back(wait ? "result, waiting" : "result");
        if (m_writing) {
            const bool done = m_write.wait == WAIT_OBJECT_0 || m_write.completesAsCancelled;
            transferred = done ? static_cast<DWORD>(written.back().size()) : 0;
            return done;
        }
        // lateData lands in the read's buffer whether the read succeeds or not. Tests check that
        // the caller's vector stays 0xEE, so the bus must read into a buffer of its own and copy
        // out only on success.
        if (m_step.wait != WAIT_OBJECT_0) {
            // The cancelled read completes now, and the driver still writes into its buffer.
            std::memcpy(m_pending, m_step.lateData.data(), m_step.lateData.size());
            transferred = m_step.completesAsCancelled ? static_cast<DWORD>(m_step.lateData.size()) : 0;
            return m_step.completesAsCancelled;
        }
        transferred = static_cast<DWORD>(m_step.data.size());
        // completionFails keeps the data copied at the wait but reports the read as failed.
        return !m_step.completionFails;
    }
    // Pending writes report ERROR_IO_PENDING and are settled by Wait and GetOverlappedResult.
    bool Write(HANDLE, const void* data, DWORD size, OVERLAPPED& overlapped, DWORD& error) override {
        log.push_back("write " + std::to_string(size));
        EXPECT_EQ(overlapped.hEvent, FakeHandle(0xE7));
        const auto* bytes = static_cast<const uint8_t*>(data);
        written.emplace_back(bytes, bytes + size);
        m_writing = true;
        m_write = writes.empty() ? WriteStep{} : writes.front();
        if (!writes.empty()) {
            writes.pop_front();
        }
        if (m_write.pending) {
            error = ERROR_IO_PENDING;
            return false;
        }
        return true;
    }
    // The system's notifications: none unless a test gives them.
    std::function<std::unique_ptr<DeviceMonitor>()> makeMonitor;
    // Without a factory there are no system notices, only the bus's own rescan.
    std::unique_ptr<DeviceMonitor> CreateDeviceMonitor() override {
        return makeMonitor ? makeMonitor() : nullptr;
    }

  private:
    // m_pending, m_step and m_write describe the I/O in flight.
    void* m_pending = nullptr;
    ReadStep m_step;
    bool m_writing = false;  // the last call that started I/O was a write
    WriteStep m_write;
};

const std::wstring kKeyboard =
    LR"(\\?\hid#vid_046d&pid_c31c#7&1&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
const std::wstring kReceiverNormal =
    LR"(\\?\hid#vid_1d7a&pid_3109&mi_00#8&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
// This path is longer than kKeyboard, which the buffer-sizing tests rely on.
const std::wstring kReceiverBootLonger =
    LR"(\\?\hid#vid_1d7a&pid_3208&mi_00&col01#9&3b2c4d5e6f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";

// Converts character by character, which leaves ASCII paths like these unchanged.
std::string Narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

class Win32HidBusTest : public ::testing::Test {
  protected:
    // fake stays valid as long as bus, which owns it.
    Win32HidBusTest() {
        auto api = std::make_unique<FakeWin32HidApi>();
        fake = api.get();
        bus = std::make_unique<Win32HidBus>(std::move(api));
    }

    FakeWin32HidApi* fake;
    std::unique_ptr<Win32HidBus> bus;
};

// Of four interfaces, the one that cannot be opened and the one whose attributes fail are left
// out. Order is kept, all four are opened with read/write access, and every handle and the set are
// released afterwards.
TEST_F(Win32HidBusTest, ListsOpenableInterfacesInOrderAndReleasesEverything) {
    fake->interfaces = {
        {kKeyboard, 0x046D, 0xC31C},
        {L"\\\\?\\hid#locked", 0x1D7A, 0x3109, /*openFails=*/true},
        {L"\\\\?\\hid#mute", 0x1D7A, 0x3109, false, /*attributesFail=*/true},
        {kReceiverNormal, 0x1D7A, 0x3109},
    };
    const auto list = bus->Enumerate();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].path, Narrow(kKeyboard));
    EXPECT_EQ((*list)[0].vendorId, 0x046D);
    EXPECT_EQ((*list)[1].path, Narrow(kReceiverNormal));
    EXPECT_EQ((*list)[1].productId, 0x3109);
    for (const auto& open : fake->opens) {
        EXPECT_EQ(open.access, DWORD{GENERIC_READ | GENERIC_WRITE});
        EXPECT_EQ(open.share, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE});
        EXPECT_EQ(open.flags, DWORD{FILE_FLAG_OVERLAPPED});
    }
    EXPECT_EQ(fake->opens.size(), 4u);
    EXPECT_EQ(fake->handlesOpen, 0);
    EXPECT_EQ(fake->setsOpen, 0);
}

// The port is the first location path of the USB device node nearest the interface. A composite
// receiver's path goes past the USB interface node (MI_00 in its ID), so it reports the same port
// as the single-interface boot form, whose lower-case ID still counts as USB. A chain with no USB
// node, or with no parent at all, gives an empty port.
TEST_F(Win32HidBusTest, PortIsTheLocationPathOfTheUsbDeviceAbove) {
    const std::wstring port = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)";
    const std::pair<std::wstring, std::wstring> device = {L"USB\\VID_1D7A&PID_3109\\5&1A2B3C&0&3", port};
    const std::pair<std::wstring, std::wstring> bootDevice = {L"usb\\vid_1d7a&pid_3208\\6&2b3c4d&0&3", port};
    const std::pair<std::wstring, std::wstring> usbInterface = {
        L"USB\\VID_1D7A&PID_3109&MI_00\\7&3C4D&0&0000", port + L"#USBMI(0)"};
    const struct {
        const char* what;
        std::vector<std::pair<std::wstring, std::wstring>> parents;
        std::string port;
    } cases[] = {
        {"composite: past the interface node",
         {usbInterface, device, {L"USB\\ROOT_HUB30\\4&1", L"PCIROOT(0)#PCI(1400)#USBROOT(0)"}},
         Narrow(port)},
        {"boot mode, one interface: the same port", {bootDevice}, Narrow(port)},
        {"not on USB", {{L"BTHLEDEVICE\\{00001812}", L""}, {L"BTHLE\\DEV_C0FFEE", L"BTH(1)"}}, ""},
        {"no node above", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A single receiver whose parent chain is this case's.
        fake->interfaces = {{kReceiverNormal, 0x1D7A, 0x3109, false, false, 0, c.parents}};
        const auto list = bus->Enumerate();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].port, c.port);
    }
}

// Without an interface set, Enumerate returns no list rather than an empty one, and CHid finds
// nothing.
TEST_F(Win32HidBusTest, NoInterfaceSetIsNoListAtAll) {
    fake->noSet = true;
    EXPECT_FALSE(bus->Enumerate());
    CHid hid(*bus);
    EXPECT_FALSE(hid.FindDevice());
}

// Another product of the same vendor is skipped. The boot-mode receiver is listed before the
// normal one, so it is the one found.
TEST_F(Win32HidBusTest, TheFirstReceiverInEnumerationOrderIsTheOneFound) {
    fake->interfaces = {
        {kKeyboard, 0x046D, 0xC31C},
        {L"\\\\?\\hid#other-product", 0x1D7A, 0x1234},
        {kReceiverBootLonger, 0x1D7A, 0x3208},
        {kReceiverNormal, 0x1D7A, 0x3109},
    };
    CHid hid(*bus);
    ASSERT_TRUE(hid.FindDevice());
    EXPECT_EQ(hid.DevicePath(), Narrow(kReceiverBootLonger));
    EXPECT_EQ(hid.DeviceIdentity().productId, HID_PID_BOOT);
}

// The buffer is sized from the first probe, and the second, longer path does not fit, so the bus
// probes again.
TEST_F(Win32HidBusTest, APathLongerThanTheFirstIsSizedAgainAndReadWhole) {
    fake->interfaces = {{kKeyboard, 0x046D, 0xC31C}, {kReceiverBootLonger, 0x1D7A, 0x3208}};
    ASSERT_GT(kReceiverBootLonger.size(), kKeyboard.size());
    const auto list = bus->Enumerate();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].path, Narrow(kReceiverBootLonger));
    // Once for the first interface, once more when the second one's path did not fit.
    EXPECT_EQ(fake->sizeQueries, 2);
}

// The buffer is kept: the shorter path fits it, so one probe serves two detail queries.
TEST_F(Win32HidBusTest, AShorterPathReusesTheBuffer) {
    fake->interfaces = {{kReceiverBootLonger, 0x1D7A, 0x3208}, {kKeyboard, 0x046D, 0xC31C}};
    ASSERT_TRUE(bus->Enumerate());
    EXPECT_EQ(fake->sizeQueries, 1);
    EXPECT_EQ(fake->detailQueries, 2);
}

// A detail query is tried kDetailAttempts times, each using up one failure, and then the interface
// is skipped rather than ending enumeration.
TEST_F(Win32HidBusTest, ADetailQueryThatKeepsFailingIsGivenUpAndTheNextInterfaceExamined) {
    fake->interfaces = {{L"\\\\?\\hid#broken", 0x1D7A, 0x3109, false, false, /*detailFailures=*/1000},
                        {kReceiverNormal, 0x1D7A, 0x3109}};
    const auto list = bus->Enumerate();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].path, Narrow(kReceiverNormal));
    EXPECT_EQ(fake->interfaces[0].detailFailures, 1000 - Win32HidBus::kDetailAttempts);
}

// After one failure the bus probes the size again before retrying, hence two size probes for one
// interface.
TEST_F(Win32HidBusTest, ADetailQueryThatFailsOnceIsAskedAgainForTheSameInterface) {
    fake->interfaces = {{kReceiverNormal, 0x1D7A, 0x3109, false, false, /*detailFailures=*/1}};
    const auto list = bus->Enumerate();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(fake->sizeQueries, 2);
}

// The write handle is opened first and write-only, then the read handle read-only. Both are
// overlapped and shared, and both are closed when the connection goes.
TEST_F(Win32HidBusTest, OpenTakesAnOverlappedWriteHandleAndAnOverlappedReadHandle) {
    auto result = bus->Open(Narrow(kReceiverNormal));
    ASSERT_TRUE(result.connection);
    ASSERT_EQ(fake->opens.size(), 2u);
    EXPECT_EQ(fake->opens[0].path, kReceiverNormal);
    EXPECT_EQ(fake->opens[0].access, DWORD{GENERIC_WRITE});
    EXPECT_EQ(fake->opens[0].flags, DWORD{FILE_FLAG_OVERLAPPED});
    EXPECT_EQ(fake->opens[1].access, DWORD{GENERIC_READ});
    EXPECT_EQ(fake->opens[1].flags, DWORD{FILE_FLAG_OVERLAPPED});
    for (const auto& open : fake->opens) {
        EXPECT_EQ(open.share, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE});
    }
    result.connection.reset();
    EXPECT_EQ(fake->handlesOpen, 0);
}

// When the second open fails, the first handle is closed and nothing more is opened.
// ERROR_FILE_NOT_FOUND and ERROR_DEVICE_NOT_CONNECTED map to NotFound, ERROR_ACCESS_DENIED to
// PermissionDenied, and other errors to Other.
TEST_F(Win32HidBusTest, AFailedOpenClosesWhatItOpenedAndSaysWhy) {
    struct Case {
        size_t failingOpen;  // 1: the write handle, 2: the read handle
        DWORD error;
        OpenError expected;
    };
    for (const Case c : {Case{1, ERROR_FILE_NOT_FOUND, OpenError::NotFound},
                         Case{1, ERROR_ACCESS_DENIED, OpenError::PermissionDenied},
                         Case{2, ERROR_DEVICE_NOT_CONNECTED, OpenError::NotFound},
                         Case{2, ERROR_SHARING_VIOLATION, OpenError::Other}}) {
        SCOPED_TRACE(testing::Message() << "open " << c.failingOpen << ", error " << c.error);
        // Each case needs its own fake, because failingOpen counts calls from the fake's start.
        auto api = std::make_unique<FakeWin32HidApi>();
        FakeWin32HidApi& f = *api;
        Win32HidBus b(std::move(api));
        f.failingOpen = c.failingOpen;
        f.failingOpenError = c.error;
        const auto result = b.Open(Narrow(kReceiverNormal));
        EXPECT_FALSE(result.connection);
        EXPECT_EQ(result.error, c.expected);
        EXPECT_EQ(f.opens.size(), c.failingOpen);
        EXPECT_EQ(f.handlesOpen, 0);
    }
}

// The report, ID byte included, is passed on unchanged and unpadded.
TEST_F(Win32HidBusTest, WritesHandExactlyTheReportBytes) {
    auto connection = bus->Open(Narrow(kReceiverNormal)).connection;
    ASSERT_TRUE(connection);
    const std::vector<uint8_t> report = {0x81, 1, 2, 3};
    EXPECT_TRUE(connection->Write(report));
    ASSERT_EQ(fake->written.size(), 1u);
    EXPECT_EQ(fake->written[0], report);
}

// Every write waits a bounded time: one that has not completed by then is cancelled, waited for until the
// cancel has taken (its bytes stay in place till then), and fails, which ends the exchange.
TEST_F(Win32HidBusTest, AWriteThatDoesNotCompleteEndsWithinItsBound) {
    using Step = FakeWin32HidApi::WriteStep;
    // A finished write checks its result without waiting; an unfinished one is cancelled, then its
    // result is waited for.
    const std::vector<std::string> waited = {"create event", "write 4", "wait", "result", "close event"};
    const std::vector<std::string> cancelled = {"create event", "write 4",         "wait",
                                                "cancel",       "result, waiting", "close event"};
    struct Case {
        const char* what;
        Step step;
        bool ok;
        std::vector<std::string> log;
    } cases[] = {
        {"completes at once", Step{}, true, waited},
        {"pending, then completes", Step{.pending = true}, true, waited},
        {"never completes", Step{.pending = true, .wait = WAIT_TIMEOUT}, false, cancelled},
        {"the wait fails", Step{.pending = true, .wait = WAIT_FAILED}, false, cancelled},
        {"completes as it is cancelled",
         Step{.pending = true, .wait = WAIT_TIMEOUT, .completesAsCancelled = true}, true, cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto connection = bus->Open(Narrow(kReceiverNormal)).connection;
        ASSERT_TRUE(connection);
        fake->writes = {c.step};
        // The log is cleared after Open so only the write's calls are compared.
        fake->log.clear();
        fake->waits.clear();
        EXPECT_EQ(connection->Write(std::vector<uint8_t>{0x81, 1, 2, 3}), c.ok);
        EXPECT_EQ(fake->log, c.log);
        // Every write, even one that completed inside WriteFile, waits exactly once and for
        // kWriteTimeout.
        EXPECT_EQ(fake->waits, std::vector<DWORD>{DWORD(Win32HidBus::kWriteTimeout.count())});
    }
}

// A receiver that stops taking output reports: the request's write fails after its bound, and the exchange
// ends as for a receiver gone, as on Linux, instead of freezing the thread that asked.
TEST_F(Win32HidBusTest, AReceiverThatTakesNoReportEndsTheExchange) {
    fake->interfaces = {{kReceiverNormal, 0x1D7A, 0x3109}};
    CHid hid(*bus);
    ASSERT_TRUE(hid.CheckDevice());
    ASSERT_TRUE(hid.OpenDevice());
    // Only the first write after opening is scripted to hang; later writes use the default.
    fake->writes = {{.pending = true, .wait = WAIT_TIMEOUT}};
    std::array<uint8_t, 64> packet{};
    // WriteReport81 returns false once the bound passes instead of blocking.
    EXPECT_FALSE(hid.WriteReport81(std::span(packet).first(64)));
}

// Without an event nothing can be waited on: a read still takes its time-out, so that a retry loop above it
// (PREPARE's 30 s) is paced by it and does not spin, and a write is not started at all.
TEST_F(Win32HidBusTest, NoEventMeansNoSpin) {
    auto connection = bus->Open(Narrow(kReceiverNormal)).connection;
    ASSERT_TRUE(connection);
    fake->noEvent = true;
    fake->log.clear();
    std::vector<uint8_t> report(65, 0xEE);
    // Without an event, the read sleeps its whole time-out and reports TimedOut with the buffer
    // untouched; the write gives up before WriteFile.
    EXPECT_EQ(connection->Read(report, std::chrono::milliseconds(200)).status, ReadStatus::TimedOut);
    EXPECT_EQ(fake->sleeps, std::vector<DWORD>{200});
    EXPECT_EQ(report, std::vector<uint8_t>(65, 0xEE));
    EXPECT_FALSE(connection->Write(std::vector<uint8_t>{0x81, 1}));
    EXPECT_TRUE(fake->written.empty());
    // Each call tries to make its own event.
    EXPECT_EQ(fake->log, (std::vector<std::string>{"no event", "sleep", "no event"}));
}

// Bytes count up from first and wrap mod 256, so any shift shows. The 65 bytes are the report ID
// plus 64 bytes of data.
std::vector<uint8_t> InputReport(uint8_t first) {
    std::vector<uint8_t> r(65);
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<uint8_t>(first + i);
    }
    return r;
}

TEST_F(Win32HidBusTest, AReadThatEndsWithinTheTimeOutHandsBackTheReportWithItsId) {
    using Step = FakeWin32HidApi::ReadStep;
    // An immediate and a pending completion both hand back all 65 bytes, ID included, and the wait
    // uses the caller's time-out.
    for (const auto kind : {Step::Completes, Step::Pending}) {
        SCOPED_TRACE(kind == Step::Completes ? "completed at once" : "pending, then completed");
        fake->reads = {Step{kind, InputReport(0x00)}};
        fake->log.clear();
        auto connection = bus->Open(Narrow(kReceiverNormal)).connection;
        ASSERT_TRUE(connection);
        std::vector<uint8_t> report(65, 0xEE);
        const ReadOutcome r = connection->Read(report, std::chrono::milliseconds(200));
        EXPECT_EQ(r.status, ReadStatus::Received);
        EXPECT_EQ(r.length, 65u);
        EXPECT_EQ(report, InputReport(0x00));
        EXPECT_EQ(fake->waits.back(), 200u);
        EXPECT_EQ(fake->log,
                  (std::vector<std::string>{"create event", "read 65", "wait", "result", "close event"}));
    }
}

TEST_F(Win32HidBusTest, AReadThatTimesOutIsCancelledAndWaitedForBeforeItsBufferGoes) {
    using Step = FakeWin32HidApi::ReadStep;
    // A time-out, an abandoned wait and a failed wait all end as TimedOut: the read is cancelled
    // and waited for before the event goes, and the late bytes never reach the caller.
    for (const DWORD wait : {DWORD{WAIT_TIMEOUT}, DWORD{WAIT_ABANDONED}, DWORD{WAIT_FAILED}}) {
        SCOPED_TRACE(wait);
        Step step{Step::Pending, {}, 0, wait};
        step.lateData = InputReport(0x40);
        fake->reads = {step};
        fake->log.clear();
        auto connection = bus->Open(Narrow(kReceiverNormal)).connection;
        ASSERT_TRUE(connection);
        std::vector<uint8_t> report(65, 0xEE);
        const ReadOutcome r = connection->Read(report, std::chrono::milliseconds(200));
        EXPECT_EQ(r.status, ReadStatus::TimedOut);
        EXPECT_EQ(report, std::vector<uint8_t>(65, 0xEE)) << "a cancelled read copies nothing out";
        EXPECT_EQ(fake->log, (std::vector<std::string>{"create event", "read 65", "wait", "cancel",
                                                       "result, waiting", "close event"}));
    }
}

// Wine's HID stack can answer the first report on a handle a few hundred milliseconds late, past the read's
// time-out; one that lands while the read is being cancelled completes the read, and is the only copy.
TEST_F(Win32HidBusTest, AReportThatCompletesTheCancelledReadIsHandedBack) {
    using Step = FakeWin32HidApi::ReadStep;
    // The late report completes the cancelled read, so it comes back as Received with exactly
    // those bytes.
    Step step{Step::Pending, {}, 0, WAIT_TIMEOUT};
    step.lateData = InputReport(0x40);
    step.completesAsCancelled = true;
    fake->reads = {step};
    auto connection = bus->Open(Narrow(kReceiverNormal)).connection;
    ASSERT_TRUE(connection);
    std::vector<uint8_t> report(65, 0xEE);
    const ReadOutcome r = connection->Read(report, std::chrono::milliseconds(200));
    EXPECT_EQ(r.status, ReadStatus::Received);
    EXPECT_EQ(r.length, 65u);
    EXPECT_EQ(report, InputReport(0x40));
    EXPECT_EQ(fake->log, (std::vector<std::string>{"create event", "read 65", "wait", "cancel",
                                                   "result, waiting", "close event"}));
}

TEST_F(Win32HidBusTest, AReadThatFailsSaysWhetherTheDeviceIsGone) {
    using Step = FakeWin32HidApi::ReadStep;
    struct Case {
        Step step;
        ReadStatus expected;
        std::vector<std::string> log;
    };
    // The data reach the bus's buffer at the wait, but the completion fails, so nothing is copied
    // out and the status is Gone.
    Step completionFails{Step::Pending, InputReport(0)};
    completionFails.completionFails = true;
    // ERROR_DEVICE_NOT_CONNECTED from ReadFile means Gone, while another immediate error counts as
    // a time-out and skips the wait.
    const std::vector<Case> cases = {
        {Step{Step::FailsAtOnce, {}, ERROR_DEVICE_NOT_CONNECTED},
         ReadStatus::Gone,
         {"create event", "read 65", "close event"}},
        {Step{Step::FailsAtOnce, {}, ERROR_NOT_ENOUGH_MEMORY},
         ReadStatus::TimedOut,
         {"create event", "read 65", "close event"}},
        {completionFails, ReadStatus::Gone, {"create event", "read 65", "wait", "result", "close event"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.step.error);
        fake->reads = {c.step};
        fake->log.clear();
        auto connection = bus->Open(Narrow(kReceiverNormal)).connection;
        ASSERT_TRUE(connection);
        std::vector<uint8_t> report(65, 0xEE);
        EXPECT_EQ(connection->Read(report, std::chrono::milliseconds(200)).status, c.expected);
        EXPECT_EQ(report, std::vector<uint8_t>(65, 0xEE));
        EXPECT_EQ(fake->log, c.log);
    }
}

// CHid strips the report ID: data[0] is the second byte of the report, and a read right after
// opening waits TIMEOUT_AFTER_OPEN_MS.
TEST_F(Win32HidBusTest, CHidOverTheBackendReadsTheReceiversReply) {
    fake->interfaces = {{kReceiverNormal, 0x1D7A, 0x3109}};
    fake->reads = {FakeWin32HidApi::ReadStep{FakeWin32HidApi::ReadStep::Pending, InputReport(0x81)}};
    CHid hid(*bus);
    ASSERT_TRUE(hid.CheckDevice());
    ASSERT_TRUE(hid.OpenDevice());
    std::array<uint8_t, 64> data{};
    ASSERT_EQ(hid.ReadReportData(std::span(data).first(64)), READ_OK);
    EXPECT_EQ(data[0], 0x82) << "the data begins behind the report ID";
    EXPECT_EQ(fake->waits.back(), TIMEOUT_AFTER_OPEN_MS);
}

// Notifications that come only when a test announces them.
class ScriptedNotifications final : public DeviceMonitor {
  public:
    // The vector is the fixture's notices, so a test queues events by assigning to it.
    explicit ScriptedNotifications(std::vector<DeviceEvent>& waiting) : m_waiting(waiting) {}
    int PollFd() const override { return -1; }
    std::chrono::milliseconds PollInterval() const override { return std::chrono::milliseconds(50); }
    // Swapping out first hands over everything queued exactly once, even if the sink queues more.
    void Dispatch(DeviceEventSink& sink) override {
        std::vector<DeviceEvent> events;
        events.swap(m_waiting);
        for (const DeviceEvent e : events) {
            sink.OnDeviceChange(e);
        }
    }

  private:
    std::vector<DeviceEvent>& m_waiting;
};

// The events of one dispatch, in the order reported.
struct Recorded final : DeviceEventSink {
    std::vector<DeviceEvent> events;
    void OnDeviceChange(DeviceEvent e) override { events.push_back(e); }
};

// The system's notifications on a clock the test moves on.
class Win32HidBusNotificationTest : public ::testing::Test {
  protected:
    // Starts with just the keyboard present and gives the bus the virtual clock, so the rescan
    // only runs when the test moves the clock.
    Win32HidBusNotificationTest() {
        auto api = std::make_unique<FakeWin32HidApi>();
        fake = api.get();
        fake->interfaces = {{kKeyboard, 0x046D, 0xC31C}};
        fake->makeMonitor = [this] { return std::make_unique<ScriptedNotifications>(notices); };
        bus = std::make_unique<Win32HidBus>(std::move(api), clock);
    }
    void Plug() { fake->interfaces.push_back({kReceiverNormal, 0x1D7A, 0x3109}); }
    // Moves the clock to an absolute time since its start, runs one dispatch of the bus's monitor
    // and returns what it reported.
    std::vector<DeviceEvent> DispatchAt(Clock::Duration since) {
        clock.AdvanceTo(Clock::TimePoint{} + since);
        Recorded r;
        monitor->Dispatch(r);
        return r.events;
    }

    VirtualClock clock;
    std::vector<DeviceEvent> notices;
    FakeWin32HidApi* fake;
    std::unique_ptr<Win32HidBus> bus;
    std::unique_ptr<DeviceMonitor> monitor;
};

// An arrival is reported as a node change followed by the arrival itself.
const std::vector<DeviceEvent> kArrived = {DeviceEvent::DevNodesChanged, DeviceEvent::Arrival};

// No notice is queued, so only the rescan at kBackstopRescan finds the receiver. It reports the
// receiver once, and after it is removed reports a node change and RemoveComplete.
TEST_F(Win32HidBusNotificationTest, AnArrivalWhoseNoticeNeverComesIsFoundByTheSlowRescan) {
    monitor = bus->CreateMonitor();
    Plug();
    EXPECT_TRUE(DispatchAt(Win32HidBus::kBackstopRescan / 2).empty()) << "not yet: the rescan is slow";
    EXPECT_EQ(DispatchAt(Win32HidBus::kBackstopRescan), kArrived);
    EXPECT_TRUE(DispatchAt(Win32HidBus::kBackstopRescan * 2).empty()) << "announced once";
    fake->interfaces.pop_back();
    EXPECT_EQ(DispatchAt(Win32HidBus::kBackstopRescan * 3),
              (std::vector<DeviceEvent>{DeviceEvent::DevNodesChanged, DeviceEvent::RemoveComplete}));
}

// The notified arrival is passed on at once, later rescans do not report it again, and the
// interface set is released.
TEST_F(Win32HidBusNotificationTest, ANotifiedArrivalIsAnnouncedAtOnceAndNotAgainByTheRescan) {
    monitor = bus->CreateMonitor();
    Plug();
    notices = kArrived;
    EXPECT_EQ(DispatchAt(std::chrono::milliseconds(50)), kArrived);
    EXPECT_TRUE(DispatchAt(Win32HidBus::kBackstopRescan * 2).empty());
    EXPECT_EQ(fake->setsOpen, 0);
}

// A receiver that arrives while the registration is being made gets no notice of its own; the search that
// follows the registration finds it.
TEST_F(Win32HidBusNotificationTest, CHidFindsAReceiverThatArrivesWhileItRegisters) {
    // The receiver appears while the monitor is being made, before any notice could be queued;
    // CheckDevice still finds it through the search that follows registration.
    fake->makeMonitor = [this] {
        Plug();
        return std::make_unique<ScriptedNotifications>(notices);
    };
    CHid hid(*bus);
    EXPECT_TRUE(hid.CheckDevice());
    EXPECT_EQ(hid.DevicePath(), Narrow(kReceiverNormal));
}

// The real calls, on whatever HID interfaces the system has (Wine lists a couple of its own): the set can be
// had, every entry is a device interface path, and a path that does not exist is not found.
TEST(Win32HidBusSystem, EnumeratesThePresentInterfacesAndFailsToOpenAMissingOne) {
    // Only facts that hold on any machine are checked: each listed path starts with the
    // device-namespace prefix, and a made-up receiver path fails to open as NotFound.
    Win32HidBus bus(MakeSystemWin32HidApi());
    const auto list = bus.Enumerate();
    ASSERT_TRUE(list);
    for (const auto& itf : *list) {
        EXPECT_EQ(itf.path.rfind(R"(\\?\)", 0), 0u) << itf.path;
    }
    const auto result =
        bus.Open(R"(\\?\hid#vid_1d7a&pid_3109#0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})");
    EXPECT_FALSE(result.connection);
    EXPECT_EQ(result.error, OpenError::NotFound);
}

}  // namespace
}  // namespace vorlix
