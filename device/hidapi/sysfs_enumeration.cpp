/*
 * Builds the hidraw interface list from sysfs. Each hidrawN node's uevent gives vendor, product
 * and serial, and its parent directory gives the interface number. Its report descriptor gives the
 * usage page, and its resolved path names the USB port. Nodes that fail or vanish mid-read are
 * skipped, and the rest are sorted by node number. UsbPortExists separately checks the USB device
 * tree for whether a port name is real.
 */
#include "device/hidapi/sysfs_enumeration.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>

namespace vorlix {

namespace {

// HID_ID=0003:00001D7A:00003109 (bus, vendor, product in hex).
bool ParseHidId(const std::string& uevent, uint16_t& vendor, uint16_t& product) {
    std::istringstream lines(uevent);
    std::string line;
    while (std::getline(lines, line)) {
        // A prefix test; the first HID_ID line that parses wins, and malformed ones are passed
        // over.
        if (line.rfind("HID_ID=", 0) != 0) {
            continue;
        }
        unsigned bus = 0, vid = 0, pid = 0;
        char c1 = 0, c2 = 0;
        std::istringstream value(line.substr(7));
        // For `0003:00001D7A:00003109` this reads bus 0x3, vid 0x1D7A and pid 0x3109; a vid or pid
        // above 0xFFFF is rejected, not truncated.
        value >> std::hex >> bus >> c1 >> vid >> c2 >> pid;
        if (!value.fail() && c1 == ':' && c2 == ':' && vid <= 0xFFFF && pid <= 0xFFFF) {
            vendor = static_cast<uint16_t>(vid);
            product = static_cast<uint16_t>(pid);
            return true;
        }
    }
    return false;
}

// HID_UNIQ=AB12: the device's unique id, for USB HID its serial number string; empty when it has none.
std::string ParseHidUniq(const std::string& uevent) {
    std::istringstream lines(uevent);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("HID_UNIQ=", 0) == 0) {
            return line.substr(9);
        }
    }
    return {};
}

// A USB device's directory is named by bus and port chain, `1-2` or `1-2.3.1`; root hubs are `usbN` and
// interfaces `1-2.3:1.0`.
bool IsUsbDeviceName(const std::string& name) {
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) {
        return false;
    }
    bool digitBefore = false;
    // Digits and separators must alternate. `1-2.3` passes, while `1-2:1.0`, `usb1`, `1-2..3` and
    // `1.2-3` fail. A second '-' also fails, since only the first one is allowed.
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if ((c == '.' && i > dash) || (c == '-' && i == dash)) {
            if (!digitBefore) {
                return false;
            }
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

int NodeNumber(const std::string& name) {
    int n = -1;
    // Callers have checked the `hidraw` prefix; with no digits after it, from_chars leaves n at
    // -1.
    const char* digits = name.data() + 6;  // after "hidraw"
    std::from_chars(digits, name.data() + name.size(), n);
    return n;
}

}  // namespace

uint16_t FirstUsagePage(std::span<const uint8_t> d) {
    size_t i = 0;
    while (i < d.size()) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) {
            if (i + 1 >= d.size()) {
                return 0;
            }
            i += 3 + size_t{d[i + 1]};
            continue;
        }
        const size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        // Used only when all its data bytes lie inside the descriptor; a 4-byte page keeps its low
        // two bytes, and 0x06 0x00 0xFF gives 0xFF00.
        if ((prefix & 0xFC) == 0x04 && size >= 1 && i + size < d.size()) {  // global item, tag 0: Usage Page
            uint16_t page = d[i + 1];
            if (size >= 2) {
                page = static_cast<uint16_t>(page | (d[i + 2] << 8));
            }
            return page;
        }
        i += 1 + size;
    }
    return 0;
}

std::string UsbPortOf(const std::filesystem::path& hidDevice) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(hidDevice, ec);
    if (ec) {
        return {};
    }
    // Walks up from the resolved path: the first USB device name met is the nearest one above the
    // HID device, and the walk stops at `devices` or the root.
    for (auto p = real; p.has_relative_path() && p != p.parent_path(); p = p.parent_path()) {
        const std::string name = p.filename().string();
        if (IsUsbDeviceName(name)) {
            return name;
        }
        if (name == "devices") {  // the top of the device tree
            break;
        }
    }
    return {};
}

std::optional<bool> UsbPortExists(const std::filesystem::path& usbDevices, const std::string& port) {
    std::error_code ec;
    if (!std::filesystem::is_directory(usbDevices, ec)) {
        return std::nullopt;
    }
    if (!IsUsbDeviceName(port)) {
        return false;
    }
    if (std::filesystem::exists(usbDevices / port, ec)) {
        return true;  // something is plugged into it
    }
    // `1-2.3` is port 3 of the hub `1-2`; `1-2` port 2 of the root hub `usb1`. A hub's ports are listed
    // under its interface: usb1/1-0:1.0/usb1-port2, 1-2/1-2:1.0/1-2-port3.
    const auto dot = port.rfind('.');
    const auto dash = port.find('-');
    // For `1-2.3` the hub is `1-2` and the link `1-2-port3`; for `1-2`, with no dot, the hub is
    // `usb1` and the link `usb1-port2`.
    const std::string hub = dot == std::string::npos ? "usb" + port.substr(0, dash) : port.substr(0, dot);
    const std::string number = port.substr((dot == std::string::npos ? dash : dot) + 1);
    const std::string link = hub + "-port" + number;
    // Only the hub's interface directories, whose names hold ':', are checked; an error listing
    // the hub ends the loop with false.
    for (std::filesystem::directory_iterator it(usbDevices / hub, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code e;
        if (it->path().filename().string().find(':') != std::string::npos &&
            std::filesystem::exists(it->path() / link, e)) {
            return true;
        }
    }
    return false;
}

std::optional<std::vector<HidrawApi::Entry>> EnumerateHidrawSysfs(const std::filesystem::path& classRoot,
                                                                  const std::filesystem::path& devRoot,
                                                                  DeviceFiles& files) {
    const DirectoryListing nodes = files.List(classRoot);
    // A missing class directory yields an empty list, not a failure.
    if (nodes.status == FileStatus::Gone) {
        return std::vector<HidrawApi::Entry>{};  // no hidraw driver loaded: no HID devices at all
    }
    if (nodes.status != FileStatus::Ok) {
        return std::nullopt;
    }
    std::vector<std::pair<int, HidrawApi::Entry>> found;
    for (const std::string& name : nodes.names) {
        if (name.rfind("hidraw", 0) != 0 || NodeNumber(name) < 0) {
            continue;
        }
        const std::filesystem::path device = classRoot / name / "device";
        const FileRead uevent = files.Read(device / "uevent");
        // The node's path is built under devRoot; interfaceNumber stays -1 and usagePage 0 unless
        // the reads below succeed.
        HidrawApi::Entry e{(devRoot / name).string(), 0, 0, -1, 0};
        if (!uevent.ok() || !ParseHidId(uevent.bytes, e.vendorId, e.productId)) {
            continue;  // gone while we looked, or not a HID device we can name
        }
        // bInterfaceNumber lives in the USB interface directory above the HID device and is parsed
        // as hex, so `0a` gives 10; an unreadable or unparsable file leaves -1.
        if (const FileRead number = files.Read(device / ".." / "bInterfaceNumber"); number.ok()) {
            int n = -1;
            std::from_chars(number.bytes.data(), number.bytes.data() + number.bytes.size(), n, 16);
            e.interfaceNumber = n;
        }
        if (auto descriptor = ReadReportDescriptor(classRoot, name, files)) {
            e.usagePage = FirstUsagePage(*descriptor);
        }
        e.port = UsbPortOf(device);
        e.serial = ParseHidUniq(uevent.bytes);
        // Only a node with no port is rechecked: an empty port means either not on USB or removed,
        // and whether its device directory still exists tells which.
        if (std::error_code ec; e.port.empty() && !std::filesystem::exists(device, ec)) {
            continue;  // removed since its uevent was read: listed, it would be a receiver with no port
        }
        found.emplace_back(NodeNumber(name), std::move(e));
    }
    // Sorting by number puts hidraw10 after hidraw9, which the listing's order does not promise.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HidrawApi::Entry> list;
    for (auto& [n, e] : found) {
        list.push_back(std::move(e));
    }
    return list;
}

std::optional<std::vector<uint8_t>> ReadReportDescriptor(const std::filesystem::path& classRoot,
                                                         const std::string& devicePath, DeviceFiles& files) {
    const auto slash = devicePath.rfind('/');
    // Stripping the directory accepts both `/dev/hidraw3` and `hidraw3`.
    const std::string node = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    const FileRead read = files.Read(classRoot / node / "device" / "report_descriptor");
    // An empty descriptor is treated like an unreadable one.
    if (!read.ok() || read.bytes.empty()) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(read.bytes.begin(), read.bytes.end());
}

}  // namespace vorlix
