#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/hidapi/hidraw_api.h"

namespace vorlix {

// Lists the hidraw nodes from sysfs (`<classRoot>/hidrawN/device/uevent` and its report descriptor), in node
// order. A node that vanishes while it is read is left out, never a failure: the receiver leaves the bus on
// purpose twice in every update, and a rescan runs meanwhile. No class directory means no hidraw devices;
// nullopt only when it exists and cannot be listed.
std::optional<std::vector<HidrawApi::Entry>> EnumerateHidrawSysfs(
    const std::filesystem::path& classRoot, const std::filesystem::path& devRoot = "/dev");

// The USB port of a HID device in sysfs: the name of the USB device above it (`1-2.3`), found by walking up
// from its real path. Empty when it is not on USB (Bluetooth, uhid) or has gone.
std::string UsbPortOf(const std::filesystem::path& hidDevice);

// The first Usage Page item of a report descriptor, 0 when there is none.
uint16_t FirstUsagePage(std::span<const uint8_t> descriptor);

}  // namespace vorlix
