#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/hidapi/device_files.h"
#include "device/hidapi/hidraw_api.h"

namespace vorlix {

// Lists the hidraw nodes from sysfs (`<classRoot>/hidrawN/device/uevent` and its report descriptor), in node
// order. A node that vanishes while it is read is left out, never a failure: the receiver leaves the bus on
// purpose twice in every update, and a rescan runs meanwhile. No class directory means no hidraw devices;
// nullopt only when it exists and cannot be listed.
// Every file is read through `files`, which never throws.
std::optional<std::vector<HidrawApi::Entry>> EnumerateHidrawSysfs(
    const std::filesystem::path& classRoot, const std::filesystem::path& devRoot = "/dev",
    DeviceFiles& files = SystemDeviceFiles());

// The report descriptor of a hidraw node (`/dev/hidrawN` or `hidrawN`) from `<classRoot>/hidrawN/device`;
// nullopt when it is missing, empty or cannot be read to its end.
std::optional<std::vector<uint8_t>> ReadReportDescriptor(const std::filesystem::path& classRoot,
                                                         const std::string& devicePath,
                                                         DeviceFiles& files = SystemDeviceFiles());

// The USB port of a HID device in sysfs: the name of the USB device above it (`1-2.3`), found by walking up
// from its real path. Empty when it is not on USB (Bluetooth, uhid) or has gone.
std::string UsbPortOf(const std::filesystem::path& hidDevice);

// Whether a USB port of this name (`1-2.3`) exists under `usbDevices` (/sys/bus/usb/devices), whether or not
// anything is plugged into it: as a device of that name, or as the port `<hub>-port<N>` of the hub above it
// (`usbB` for a root hub's ports). nullopt when there is no such directory to tell by.
std::optional<bool> UsbPortExists(const std::filesystem::path& usbDevices, const std::string& port);

// The first Usage Page item of a report descriptor, 0 when there is none.
uint16_t FirstUsagePage(std::span<const uint8_t> descriptor);

}  // namespace vorlix
