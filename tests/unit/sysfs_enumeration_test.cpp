#include "device/hidapi/sysfs_enumeration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/firmware_files.h"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A sysfs tree as the kernel lays it out: class/hidrawN/device links to the HID device, whose parent is the
// USB interface.
class SysfsTree : public ::testing::Test {
  protected:
    void Node(const std::string& node, const std::string& hidId, const std::string& interface,
              const std::string& descriptor) {
        const fs::path hid = dir.path() / "devices" / ("usb-" + node) / ("hid-" + node);
        fs::create_directories(hid);
        if (!hidId.empty()) {
            WriteFile(hid / "uevent",
                      "DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=Receiver\nHID_UNIQ=\n");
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
    Node("hidraw3", "0003:00001D7A:00003109", "01", std::string("\x05\x01\x09\x06", 4));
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
    EXPECT_EQ((*list)[2].path, "/dev/hidraw10");
    EXPECT_EQ((*list)[2].vendorId, 0x1D7A);
    EXPECT_EQ((*list)[2].productId, 0x3208);
    EXPECT_EQ((*list)[2].usagePage, 0xFF00);
}

// A node that goes away while its files are read: they open, and the read fails (ENODEV from sysfs; here a
// directory opened as a file, whose read fails the same way).
TEST_F(SysfsTree, AFileWhoseReadFailsLeavesItsNodeOutOrWithoutItsUsagePage) {
    Node("hidraw0", "", "00", "");
    fs::create_directories(dir.path() / "devices" / "usb-hidraw0" / "hid-hidraw0" / "uevent");
    Node("hidraw1", "0003:00001D7A:00003208", "00", "");
    const fs::path descriptor = dir.path() / "devices" / "usb-hidraw1" / "hid-hidraw1" / "report_descriptor";
    fs::remove(descriptor);
    fs::create_directories(descriptor);

    EXPECT_FALSE(ReadSysfsFile(descriptor));
    const auto list = EnumerateHidrawSysfs(dir.path() / "class", "/dev");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].path, "/dev/hidraw1");
    EXPECT_EQ((*list)[0].usagePage, 0);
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
