#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorlix {

// Whether a HID report descriptor declares report IDs (a Report ID global item anywhere in it).
bool DescriptorUsesReportIds(std::span<const uint8_t> descriptor);

// Turns what hidraw returned for one read into the input-report form of HidConnection: report ID first.
// Numbered reports already start with their ID; unnumbered ones get a leading 0. Copies at most out.size()
// bytes, zero-fills the rest, and returns the length of the converted report.
size_t ToInputReport(std::span<const uint8_t> raw, bool numbered, std::span<uint8_t> out);

}  // namespace vorlix
