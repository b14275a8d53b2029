/*
 * Walks a HID report descriptor item by item to find a Report ID, and reframes a raw hidraw read
 * into the report-ID-first form.
 */
#include "device/hidapi/report_framing.h"

#include <algorithm>
#include <cstring>

namespace vorlix {

bool DescriptorUsesReportIds(std::span<const uint8_t> d) {
    size_t i = 0;
    while (i < d.size()) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: size byte, tag byte, data
            if (i + 1 >= d.size()) {
                return false;
            }
            // A long item skips its prefix, size and tag bytes plus its data: a size byte of 5
            // skips 8.
            i += 3 + size_t{d[i + 1]};
            continue;
        }
        const size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        const uint8_t typeAndTag = prefix & 0xFC;
        if (typeAndTag == 0x84) {  // global item, tag 8: Report ID
            return true;
        }
        i += 1 + size;
    }
    return false;
}

size_t ToInputReport(std::span<const uint8_t> raw, bool numbered, std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), 0);
    if (out.empty()) {
        return 0;
    }
    // Unnumbered reports start at byte 1 after a 0: 7 raw bytes into a 64-byte buffer give length
    // 8.
    const size_t at = numbered ? 0 : 1;
    const size_t n = std::min(raw.size(), out.size() - at);
    if (n > 0) {
        std::memcpy(out.data() + at, raw.data(), n);
    }
    return n + at;
}

}  // namespace vorlix
