#include "device/hidapi/sysfs_enumeration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>

#include "tests/support/firmware_files.h"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A sysfs tree as the kernel lays it out: class/hidrawN/device links to the HID device, whose parent is the
// USB interface; above that sit the USB device (named by its port), the hubs and the root hub. `parents` is
// the chain above the HID device, outermost first.
class SysfsTree : public ::testing::Test {
  protected:
    void Node(const std::string& node, const std::string& hidId, const std::string& interface,
              const std::string& descriptor, const std::vector<std::string>& parents = {},
              const std::string& serial = {}) {
        fs::path hid = dir.path() / "devices";
        for (const auto& p : parents) {
            hid /= p;
        }
        hid = parents.empty() ? hid / ("usb-" + node) / ("hid-" + node) : hid / ("hid-" + node);
        fs::create_directories(hid);
        if (!hidId.empty()) {
            WriteFile(hid / "uevent", "DRIVER=hid-generic\nHID_ID=" + hidId +
                                          "\nHID_NAME=Receiver\nHID_UNIQ=" + serial + "\n");
        }
        WriteFile(hid.parent_path() / "bInterfaceNumber", interface + "\n");
        WriteFile(hid / "report_descriptor", descriptor);
        fs::create_directories(dir.path() / "class" / node);
        fs::create_directory_symlink(hid, dir.path() / "class" / node / "device");
    }

    test::TempDir dir;
};

TEST_F(SysfsTree, ListsNodesInNumericOrderAndSkipsOnesThatVanished) {
    Node("hidraw10", "0003:00001D7A:00003208", "00", std::string("\x06\x00\xff\x09\x01", 5));
    Node("hidraw3", "0003:00001D7A:00003109", "01", std::string("\x05\x01\x09\x06", 4), {}, "VX-0042");
    Node("hidraw2", "", "00", "");  // its uevent is gone: the node is leaving
    Node("hidraw0", "0003:0000046D:0000C52B", "02", "");
    fs::create_directories(dir.path() / "class" / "not-a-node");

    auto list = EnumerateHidrawSysfs(dir.path() / "class", "/dev");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].path, "/dev/hidraw0");
    EXPECT_EQ((*list)[0].vendorId, 0x046D);
    EXPECT_EQ((*list)[0].interfaceNumber, 2);
    EXPECT_EQ((*list)[1].path, "/dev/hidraw3");
    EXPECT_EQ((*list)[1].productId, 0x3109);
    EXPECT_EQ((*list)[1].usagePage, 0x0001);
    EXPECT_EQ((*list)[1].serial, "VX-0042");  // the USB serial number, as HID_UNIQ gives it
    EXPECT_EQ((*list)[0].serial, "");         // none
    EXPECT_EQ((*list)[2].path, "/dev/hidraw10");
    EXPECT_EQ((*list)[2].vendorId, 0x1D7A);
    EXPECT_EQ((*list)[2].productId, 0x3208);
    EXPECT_EQ((*list)[2].usagePage, 0xFF00);
}

TEST_F(SysfsTree, PortIsTheUsbDeviceAboveTheInterface) {
    const std::string pci = "pci0000:00/0000:00:14.0";
    const struct {
        const char* node;
        std::vector<std::string> parents;
        const char* port;
    } cases[] = {
        {"hidraw0", {pci, "usb1", "1-2", "1-2.3", "1-2.3:1.0"}, "1-2.3"},  // behind a hub
        {"hidraw1", {pci, "usb3", "3-1", "3-1:1.1"}, "3-1"},               // on the root hub
        {"hidraw2", {pci, "usb1", "1-10", "1-10.4", "1-10.4.2", "1-10.4.2:1.0"}, "1-10.4.2"},
        {"hidraw3", {pci, "bluetooth", "hci0", "hci0:256"}, ""},  // not on USB
        {"hidraw4", {"virtual", "misc", "uhid"}, ""},
    };
    for (const auto& c : cases) {
        Node(c.node, "0003:00001D7A:00003109", "00", "", c.parents);
    }
    auto list = EnumerateHidrawSysfs(dir.path() / "class", "/dev");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].node);
        EXPECT_EQ((*list)[i].path, std::string("/dev/") + cases[i].node);
        EXPECT_EQ((*list)[i].port, cases[i].port);
    }
    EXPECT_EQ(UsbPortOf(dir.path() / "class" / "hidraw9" / "device"), "");  // gone
}

// A port exists with or without a device in it: the kernel lists each hub's ports under its interface.
TEST_F(SysfsTree, APortExistsWhenItsHubListsIt) {
    const fs::path usb = dir.path() / "bus-usb-devices";
    for (const char* d : {"usb1/1-0:1.0/usb1-port1", "usb1/1-0:1.0/usb1-port2", "1-2/1-2:1.0/1-2-port3",
                          "1-2/1-2:1.0/1-2-port4", "1-2.4"}) {
        fs::create_directories(usb / d);
    }
    const struct {
        const char* port;
        bool exists;
    } cases[] = {
        {"1-1", true},     // an empty socket of the root hub
        {"1-2", true},     // the hub in it
        {"1-2.3", true},   // an empty socket of that hub
        {"1-2.4", true},   // a device in it
        {"1-3", false},    // the root hub has two ports
        {"1-2.7", false},  // the hub has two
        {"2-1", false},    // no such bus
        {"extra", false},  // not a port's name at all
        {"--yes", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(UsbPortExists(usb, c.port), std::optional<bool>(c.exists));
    }
    EXPECT_EQ(UsbPortExists(dir.path() / "none", "1-1"), std::nullopt);  // no USB in sysfs: cannot tell
}

// The path an open descriptor stands for, as the kernel resolved it.
std::string PathOf(int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// read(2) as it behaves while a node is being removed: the file named `victim` gives its first `before`
// bytes, then fails with `error`. Every other file reads normally.
ReadCall FailingMidFile(std::string victim, size_t before, int error) {
    auto given = std::make_shared<size_t>(0);
    return [victim = std::move(victim), before, error, given](int fd, void* buffer, size_t size) -> ssize_t {
        const std::string path = PathOf(fd);
        if (path.size() < victim.size() ||
            path.compare(path.size() - victim.size(), victim.size(), victim) != 0) {
            return ::read(fd, buffer, size);
        }
        if (*given >= before) {
            errno = error;
            return -1;
        }
        const ssize_t n = ::read(fd, buffer, std::min(size, before - *given));
        if (n > 0) {
            *given += static_cast<size_t>(n);
        }
        return n;
    };
}

TEST(ReadToEnd, RetriesInterruptionsAndTellsGoneFromFailed) {
    struct Case {
        const char* name;
        std::vector<std::pair<ssize_t, int>>
            calls;  // what each read returns: a count of 'x's, or -1 and errno
        FileStatus status;
        std::string bytes;
    };
    const Case cases[] = {
        {"whole file in pieces", {{3, 0}, {2, 0}, {0, 0}}, FileStatus::Ok, "xxxxx"},
        {"interrupted, then the rest", {{2, 0}, {-1, EINTR}, {1, 0}, {0, 0}}, FileStatus::Ok, "xxx"},
        {"empty", {{0, 0}}, FileStatus::Ok, ""},
        {"ENODEV mid-file", {{4, 0}, {-1, ENODEV}}, FileStatus::Gone, ""},
        {"EIO mid-file", {{4, 0}, {-1, EIO}}, FileStatus::Gone, ""},
        {"a directory", {{-1, EISDIR}}, FileStatus::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<std::pair<ssize_t, int>> calls(c.calls.begin(), c.calls.end());
        const FileRead r = ReadToEnd(-1, [&](int, void* buffer, size_t size) -> ssize_t {
            if (calls.empty()) {
                ADD_FAILURE() << "read again after the end";
                return 0;
            }
            const auto [n, error] = calls.front();
            calls.pop_front();
            if (n < 0) {
                errno = error;
                return -1;
            }
            std::memset(buffer, 'x', std::min(size, static_cast<size_t>(n)));
            return n;
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(SysfsTree, ReadingADirectoryOrAMissingFileIsAnAnswerNotAnException) {
    PosixDeviceFiles files;
    EXPECT_EQ(files.Read(dir.path()).status, FileStatus::Failed);
    EXPECT_EQ(files.Read(dir.path()).error, EISDIR);
    EXPECT_EQ(files.Read(dir.path() / "absent").status, FileStatus::Gone);
}

TEST_F(SysfsTree, ANodeWhoseUeventVanishesMidReadIsLeftOut) {
    Node("hidraw1", "0003:00001D7A:00003109", "00", "");
    Node("hidraw2", "0003:00001D7A:00003208", "00", "");
    for (int error : {ENODEV, EIO}) {
        SCOPED_TRACE(error);
        PosixDeviceFiles files(FailingMidFile("hid-hidraw1/uevent", 10, error));
        auto list = EnumerateHidrawSysfs(dir.path() / "class", "/dev", files);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].path, "/dev/hidraw2");
    }
}

// The kernel removes the USB device's tree while the listing is between a node's files: the node's device
// link then leads nowhere, and a node listed anyway would be a receiver without a port.
TEST_F(SysfsTree, ANodeRemovedAfterItsUeventWasReadIsLeftOut) {
    const std::string pci = "pci0000:00/0000:00:14.0";
    Node("hidraw0", "0003:00001D7A:00003109", "00", "", {pci, "usb1", "1-1", "1-1:1.0"});
    Node("hidraw1", "0003:00001D7A:00003109", "00", "", {pci, "usb1", "1-2", "1-2:1.0"});
    class RemovedAfterUevent final : public DeviceFiles {
      public:
        explicit RemovedAfterUevent(fs::path gone) : m_gone(std::move(gone)) {}
        FileRead Read(const fs::path& path) override {
            FileRead read = m_files.Read(path);
            if (path.parent_path().parent_path().filename() == "hidraw0" && path.filename() == "uevent") {
                fs::remove_all(m_gone);
            }
            return read;
        }
        DirectoryListing List(const fs::path& directory) override { return m_files.List(directory); }

      private:
        PosixDeviceFiles m_files;
        fs::path m_gone;
    } files(dir.path() / "devices" / pci / "usb1" / "1-1");

    auto list = EnumerateHidrawSysfs(dir.path() / "class", "/dev", files);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].path, "/dev/hidraw1");
    EXPECT_EQ((*list)[0].port, "1-2");
}

TEST_F(SysfsTree, AReportDescriptorThatFailsMidReadIsNoDescriptor) {
    const std::string descriptor("\x06\x00\xff\x09\x01\x85\x81", 7);
    Node("hidraw5", "0003:00001D7A:00003109", "00", descriptor);
    PosixDeviceFiles files(FailingMidFile("hid-hidraw5/report_descriptor", 3, ENODEV));
    EXPECT_FALSE(ReadReportDescriptor(dir.path() / "class", "/dev/hidraw5", files));
    auto list = EnumerateHidrawSysfs(dir.path() / "class", "/dev", files);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].usagePage, 0);  // listed, only without what the descriptor would have said

    auto whole = ReadReportDescriptor(dir.path() / "class", "/dev/hidraw5");
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, std::vector<uint8_t>(descriptor.begin(), descriptor.end()));
}

// A class directory whose listing breaks off: nothing is listed rather than a part, so that the devices it
// did not reach do not look removed.
TEST_F(SysfsTree, AListingThatFailsPartWayIsAFailure) {
    Node("hidraw1", "0003:00001D7A:00003109", "00", "");
    struct BrokenListing : PosixDeviceFiles {
        DirectoryListing List(const fs::path&) override { return {FileStatus::Failed, {"hidraw1"}, EIO}; }
    } broken;
    EXPECT_FALSE(EnumerateHidrawSysfs(dir.path() / "class", "/dev", broken));
}

TEST_F(SysfsTree, NoClassDirectoryMeansNoDevicesAndAnUnreadableOneAFailure) {
    auto absent = EnumerateHidrawSysfs(dir.path() / "absent");
    ASSERT_TRUE(absent);
    EXPECT_TRUE(absent->empty());
    WriteFile(dir.path() / "a-file", "x");
    EXPECT_FALSE(EnumerateHidrawSysfs(dir.path() / "a-file"));
    fs::create_directories(dir.path() / "empty");
    auto none = EnumerateHidrawSysfs(dir.path() / "empty");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace vorlix
