#include "device/hidapi/hidapi_bus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

#include "device/chid.h"
#include "device/hidapi/report_framing.h"

namespace vorlix {
namespace {

// Stands in for hidapi and the kernel: a scripted list of interfaces and of what each read returns.
class FakeHidrawApi final : public HidrawApi {
  public:
    // One scripted result for each ReadTimeout call, used up in order.
    struct ReadStep {
        int result;  // >0: the bytes in `data`; 0: time-out; -1: failure with `error`
        std::vector<uint8_t> data;
        int error = 0;
    };

    // Returned by Enumerate as given, duplicates included.
    std::vector<Entry> entries;
    // Maps a path to the errno that Open reports with a null handle.
    std::map<std::string, int> openErrors;
    // A path missing here has no descriptor, and ReportDescriptor gives nullopt.
    std::map<std::string, std::vector<uint8_t>> descriptors;
    std::deque<ReadStep> reads;
    std::vector<std::vector<uint8_t>> written;
    std::vector<std::string> opened;
    std::vector<int> readTimeouts;
    size_t lastReadBufferSize = 0;

    std::optional<std::vector<Entry>> Enumerate() override { return entries; }
    std::unique_ptr<Handle> Open(const std::string& path, int& error) override {
        // The path is recorded before the error check, so failed opens also show up in opened.
        opened.push_back(path);
        if (auto it = openErrors.find(path); it != openErrors.end()) {
            error = it->second;
            return nullptr;
        }
        return std::make_unique<Handle>();
    }
    int Write(Handle&, std::span<const uint8_t> data, int& error) override {
        written.emplace_back(data.begin(), data.end());
        error = 0;
        return static_cast<int>(data.size());
    }
    int ReadTimeout(Handle&, std::span<uint8_t> buffer, int ms, int& error) override {
        readTimeouts.push_back(ms);
        lastReadBufferSize = buffer.size();
        // An empty script reads as a time-out, so a read nobody scripted neither blocks nor fails.
        if (reads.empty()) {
            return 0;
        }
        ReadStep s = reads.front();
        reads.pop_front();
        error = s.error;
        // Data is copied only for a positive result. The buffer must hold at least data.size()
        // bytes.
        if (s.result > 0) {
            std::copy(s.data.begin(), s.data.end(), buffer.begin());
        }
        return s.result;
    }
    std::optional<std::vector<uint8_t>> ReportDescriptor(const std::string& path) override {
        if (auto it = descriptors.find(path); it != descriptors.end()) {
            return it->second;
        }
        return std::nullopt;
    }
};

// Vendor-page descriptors: one with report IDs (normal mode), one without (boot mode).
const std::vector<uint8_t> kNumbered = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x09,
                                        0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,
                                        0x81, 0x02, 0x85, 0x81, 0x09, 0x01, 0x91, 0x02, 0xC0};
// The same kind of vendor-page collection, but without Report ID items.
const std::vector<uint8_t> kUnnumbered = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x01,
                                          0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,
                                          0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};

TEST(ReportFraming, DescriptorDecidesNumbering) {
    // The parser walks item by item, so only an item tag counts, not any 0x85 byte.
    EXPECT_TRUE(DescriptorUsesReportIds(kNumbered));
    EXPECT_FALSE(DescriptorUsesReportIds(kUnnumbered));
    // A data byte of 0x85 inside another item is no Report ID item.
    EXPECT_FALSE(DescriptorUsesReportIds(std::vector<uint8_t>{0x26, 0x85, 0x00, 0xC0}));
    // A long item is skipped whole.
    EXPECT_FALSE(DescriptorUsesReportIds(std::vector<uint8_t>{0xFE, 0x02, 0x10, 0x85, 0x01, 0xC0}));
}

TEST(ReportFraming, UnnumberedReportsGetTheirLeadingZero) {
    std::vector<uint8_t> raw(64);
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<uint8_t>(i + 1);
    }
    std::array<uint8_t, 65> out;
    // The 64 bytes 1..64 gain a leading zero: out[0] is 0, out[1] is 1 and out[64] is 64, 65 bytes
    // in all.
    EXPECT_EQ(ToInputReport(raw, false, out), 65u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[64], 64);

    std::vector<uint8_t> numbered(65, 0x11);
    numbered[0] = 0x02;
    // A numbered report already leads with its ID and passes through unchanged.
    EXPECT_EQ(ToInputReport(numbered, true, out), 65u);
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[64], 0x11);
}

class HidapiBusTest : public ::testing::Test {
  protected:
    HidapiBusTest() {
        // The bus owns the fake. api stays valid for as long as bus lives, and tests use it to
        // script and inspect.
        auto fake = std::make_unique<FakeHidrawApi>();
        api = fake.get();
        // The first entry belongs to another vendor; hidraw3 is the normal-mode receiver listed
        // twice, and hidraw4 is the boot-mode one.
        api->entries = {
            {"/dev/hidraw0", 0x046D, 0xC52B, 0, 0x0001},
            {"/dev/hidraw3", HID_VENDOR_ID, HID_PID_NORMAL, 0, 0xFF00},
            {"/dev/hidraw3", HID_VENDOR_ID, HID_PID_NORMAL, 0, 0x0001},  // second collection, same path
            {"/dev/hidraw4", HID_VENDOR_ID, HID_PID_BOOT, 0, 0xFF00},
        };
        api->descriptors["/dev/hidraw3"] = kNumbered;
        api->descriptors["/dev/hidraw4"] = kUnnumbered;
        bus = std::make_unique<HidapiBus>(std::move(fake));
    }

    // Records a test failure unless the open succeeds, then hands over the connection.
    std::unique_ptr<HidConnection> OpenOk(const std::string& path) {
        auto r = bus->Open(path);
        EXPECT_EQ(r.error, OpenError::None);
        return std::move(r.connection);
    }

    FakeHidrawApi* api;
    std::unique_ptr<HidapiBus> bus;
};

TEST_F(HidapiBusTest, DuplicateCollectionsAreMerged) {
    auto list = bus->Enumerate();
    ASSERT_TRUE(list);
    // Four entries give three: the second hidraw3 collection is dropped, and the foreign hidraw0
    // stays at index 0.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[1].path, "/dev/hidraw3");
    EXPECT_EQ((*list)[2].path, "/dev/hidraw4");
}

TEST_F(HidapiBusTest, OnlyEnumeratedPathsAreOpened) {
    auto r = bus->Open("/dev/null");
    EXPECT_EQ(r.connection, nullptr);
    // A path not enumerated is refused as NotFound before the api's Open is ever called.
    EXPECT_EQ(r.error, OpenError::NotFound);
    EXPECT_TRUE(api->opened.empty());
}

TEST_F(HidapiBusTest, OpenErrorsAreFolded) {
    struct Case {
        int error;
        OpenError expected;
    } cases[] = {{EACCES, OpenError::PermissionDenied},
                 {EPERM, OpenError::PermissionDenied},
                 {ENOENT, OpenError::NotFound},
                 {ENODEV, OpenError::NotFound},
                 {EBUSY, OpenError::Other}};
    for (const auto& c : cases) {
        api->openErrors["/dev/hidraw3"] = c.error;
        EXPECT_EQ(bus->Open("/dev/hidraw3").error, c.expected) << c.error;
    }
}

TEST_F(HidapiBusTest, ReadsComeBackWithTheReportIdFirst) {
    std::vector<uint8_t> numbered(65, 0x44);
    numbered[0] = 0x02;
    std::vector<uint8_t> unnumbered(64, 0x55);
    unnumbered[0] = 0x00;  // the boot reply's own lead byte
    unnumbered[1] = 0x05;

    auto normal = OpenOk("/dev/hidraw3");
    api->reads.push_back({65, numbered});
    std::array<uint8_t, 65> out{};
    auto r = normal->Read(out, std::chrono::milliseconds(200));
    EXPECT_EQ(r.status, ReadStatus::Received);
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[64], 0x44);
    EXPECT_GT(api->lastReadBufferSize, 65u) << "read into a buffer larger than any report";

    auto boot = OpenOk("/dev/hidraw4");
    api->reads.push_back({64, unnumbered});
    r = boot->Read(out, std::chrono::milliseconds(200));
    EXPECT_EQ(r.status, ReadStatus::Received);
    // The boot device gives 64 bytes with no ID. A zero is prepended, so the reply's own zero lead
    // byte moves to out[1] and 0x05 to out[2].
    EXPECT_EQ(r.length, 65u);
    EXPECT_EQ(out[0], 0x00) << "the added report ID";
    EXPECT_EQ(out[2], 0x05) << "the reply record starts at byte 1";
}

TEST_F(HidapiBusTest, WithoutDescriptorTheProductIdDecides) {
    // With no descriptors, the boot product ID of hidraw4 is what makes its reads unnumbered.
    api->descriptors.clear();
    auto boot = OpenOk("/dev/hidraw4");
    api->reads.push_back({64, std::vector<uint8_t>(64, 0x66)});
    std::array<uint8_t, 65> out{};
    ASSERT_EQ(boot->Read(out, std::chrono::milliseconds(200)).status, ReadStatus::Received);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x66);
}

TEST_F(HidapiBusTest, GoneIsToldApartFromTimedOut) {
    auto c = OpenOk("/dev/hidraw4");
    std::array<uint8_t, 65> out{};
    api->reads.push_back({0, {}});
    EXPECT_EQ(c->Read(out, std::chrono::milliseconds(200)).status, ReadStatus::TimedOut);
    // The bus passes the caller's 200 ms to the backend unchanged.
    EXPECT_EQ(api->readTimeouts.back(), 200);

    // An interrupted read is tried again; an unplug leaves errno as it was (0 after the backend cleared it).
    api->reads.push_back({-1, {}, EINTR});
    // This step is only reached because the bus reads again after EINTR.
    api->reads.push_back({64, std::vector<uint8_t>(64, 1)});
    EXPECT_EQ(c->Read(out, std::chrono::milliseconds(200)).status, ReadStatus::Received);

    // A failure with errno 0 and one with EIO both count as Gone.
    api->reads.push_back({-1, {}, 0});
    EXPECT_EQ(c->Read(out, std::chrono::milliseconds(200)).status, ReadStatus::Gone);
    api->reads.push_back({-1, {}, EIO});
    EXPECT_EQ(c->Read(out, std::chrono::milliseconds(200)).status, ReadStatus::Gone);
}

TEST_F(HidapiBusTest, WritesGoOutAsGiven) {
    auto c = OpenOk("/dev/hidraw3");
    const std::vector<uint8_t> report = {0x81, 0x04, 0x01, 0x01};
    // The report goes to the backend byte for byte, its report ID first.
    ASSERT_TRUE(c->Write(report));
    ASSERT_EQ(api->written.size(), 1u);
    EXPECT_EQ(api->written[0], report);
}

TEST_F(HidapiBusTest, ChidFindsTheFirstReceiverThroughTheBackend) {
    CHid hid(*bus);
    ASSERT_TRUE(hid.CheckDevice());
    // hidraw0 belongs to another vendor, so the first receiver found is hidraw3.
    EXPECT_EQ(hid.DevicePath(), "/dev/hidraw3");
    ASSERT_TRUE(hid.OpenDevice());
    EXPECT_EQ(api->opened, (std::vector<std::string>{"/dev/hidraw3", "/dev/hidraw3"}))
        << "once for each direction";
}

}  // namespace
}  // namespace vorlix
