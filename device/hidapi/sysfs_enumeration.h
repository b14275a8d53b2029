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

// The whole of a sysfs file, nullopt when it cannot be opened or read. A file whose device goes away while it
// is read fails the read (ENODEV), which the standard stream buffer reports by throwing, whatever the
// stream's exception mask.
std::optional<std::string> ReadSysfsFile(const std::filesystem::path& path);

// The first Usage Page item of a report descriptor, 0 when there is none.
uint16_t FirstUsagePage(std::span<const uint8_t> descriptor);

}  // namespace vorlix
