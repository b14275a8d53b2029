#include "device/hidapi/sysfs_enumeration.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vorlix {

namespace {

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

std::optional<std::string> ReadSysfsFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return std::nullopt;
    }
    try {
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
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
        const auto uevent = ReadSysfsFile(node.path() / "device" / "uevent");
        HidrawApi::Entry e{(devRoot / name).string(), 0, 0, -1, 0};
        if (!uevent || !ParseHidId(*uevent, e.vendorId, e.productId)) {
            continue;  // gone while we looked, or not a HID device we can name
        }
        if (auto number = ReadSysfsFile(node.path() / "device" / ".." / "bInterfaceNumber")) {
            int n = -1;
            std::from_chars(number->data(), number->data() + number->size(), n, 16);
            e.interfaceNumber = n;
        }
        if (const auto descriptor = ReadSysfsFile(node.path() / "device" / "report_descriptor")) {
            e.usagePage = FirstUsagePage(
                std::span(reinterpret_cast<const uint8_t*>(descriptor->data()), descriptor->size()));
        }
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
