#pragma once

#include <cstdint>
#include <vector>

namespace vorlix::sim {

// A firmware image the simulated receiver accepts: type 0x600A, the given version, `bodyLength` bytes of body
// in a fixed pattern. For trying the dialogs without hardware and for their screenshots.
std::vector<uint8_t> SampleFirmwareImage(uint16_t version, uint32_t bodyLength);

}  // namespace vorlix::sim
