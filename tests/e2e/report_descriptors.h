#pragma once
// The HID report descriptors the receiver gives in each mode, for the rigs that stand in for it on a real
// kernel (over USB redirection and behind uhid). Vendor collection 0xFF00. Normal mode: input report 0x02 and
// output report 0x81 of 63 bytes each (64 on the wire with the ID). Boot mode: one unnumbered input and one
// output report of 64 bytes.
#include <cstdint>
#include <iterator>
#include <vector>

namespace vorlix::e2e {

inline constexpr uint8_t kNormalReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page (vendor 0xFF00)
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection (application)
    0x85, 0x02,        //   report ID 2
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,  //   input (data, variable, absolute): 63 bytes
    0x85, 0x81,                          //   report ID 0x81
    0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x3F, 0x91, 0x02,  //   output: 63 bytes
    0xC0,                                // end collection
};
inline constexpr uint8_t kBootReportDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                          //
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,  //
    0x81, 0x02,                                                        // input: 64 bytes
    0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,  //
    0x91, 0x02,                                                        // output: 64 bytes
    0xC0,
};

inline std::vector<uint8_t> ReportDescriptor(bool normalMode) {
    return normalMode
               ? std::vector<uint8_t>(std::begin(kNormalReportDescriptor), std::end(kNormalReportDescriptor))
               : std::vector<uint8_t>(std::begin(kBootReportDescriptor), std::end(kBootReportDescriptor));
}

}  // namespace vorlix::e2e
