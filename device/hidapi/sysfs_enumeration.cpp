#include "device/hidapi/sysfs_enumeration.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vorlix {

namespace {

std::optional<std::string> ReadText(const std::filesystem::path& p) {
    std::ifstream f(p);
    if (!f) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) {
        return std::nullopt;
    }
    return text;
}

// HID_ID=0003:00001D7A:00003109 (bus, vendor, product in hex).
bool ParseHidId(const std::string& uevent, uint16_t& vendor, uint16_t& product) {
    std::istringstream lines(uevent);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("HID_ID=", 0) != 0) {
            continue;
        }
        unsigned bus = 0, vid = 0, pid = 0;
        char c1 = 0, c2 = 0;
        std::istringstream value(line.substr(7));
        value >> std::hex >> bus >> c1 >> vid >> c2 >> pid;
        if (!value.fail() && c1 == ':' && c2 == ':' && vid <= 0xFFFF && pid <= 0xFFFF) {
            vendor = static_cast<uint16_t>(vid);
            product = static_cast<uint16_t>(pid);
            return true;
        }
    }
    return false;
}

// A USB device's directory is named by bus and port chain, `1-2` or `1-2.3.1`; root hubs are `usbN` and
// interfaces `1-2.3:1.0`.
bool IsUsbDeviceName(const std::string& name) {
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) {
        return false;
    }
    bool digitBefore = false;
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

std::optional<std::vector<HidrawApi::Entry>> EnumerateHidrawSysfs(const std::filesystem::path& classRoot,
                                                                  const std::filesystem::path& devRoot) {
    std::error_code ec;
    if (!std::filesystem::exists(classRoot, ec) && !ec) {
        return std::vector<HidrawApi::Entry>{};  // no hidraw driver loaded: no HID devices at all
    }
    std::filesystem::directory_iterator it(classRoot, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<std::pair<int, HidrawApi::Entry>> found;
    for (const auto& node : it) {
        const std::string name = node.path().filename().string();
        if (name.rfind("hidraw", 0) != 0 || NodeNumber(name) < 0) {
            continue;
        }
        const auto uevent = ReadText(node.path() / "device" / "uevent");
        HidrawApi::Entry e{(devRoot / name).string(), 0, 0, -1, 0};
        if (!uevent || !ParseHidId(*uevent, e.vendorId, e.productId)) {
            continue;  // gone while we looked, or not a HID device we can name
        }
        if (auto number = ReadText(node.path() / "device" / ".." / "bInterfaceNumber")) {
            int n = -1;
            std::from_chars(number->data(), number->data() + number->size(), n, 16);
            e.interfaceNumber = n;
        }
        std::ifstream rd(node.path() / "device" / "report_descriptor", std::ios::binary);
        if (rd) {
            const std::vector<uint8_t> descriptor((std::istreambuf_iterator<char>(rd)),
                                                  std::istreambuf_iterator<char>());
            e.usagePage = FirstUsagePage(descriptor);
        }
        e.port = UsbPortOf(node.path() / "device");
        found.emplace_back(NodeNumber(name), std::move(e));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HidrawApi::Entry> list;
    for (auto& [n, e] : found) {
        list.push_back(std::move(e));
    }
    return list;
}

}  // namespace vorlix
