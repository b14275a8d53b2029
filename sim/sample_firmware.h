#pragma once

#include <cstdint>
#include <vector>

#include "protocol/update_packet.h"

namespace vorlix::sim {

// What a made firmware file holds. The defaults make a small file the simulated receiver accepts.
struct SampleImageSpec {
    uint16_t version = 215;
    uint16_t beta = 0;
    uint32_t bodyLength = 100;
    uint32_t type = SUPPORTED_FW_TYPE;
    // Bytes of body actually in the file; -1: the body length. More than bodyLength leaves bytes behind the
    // image, fewer truncates it.
    int64_t bodyBytesInFile = -1;
    uint32_t seed = 1;  // body bytes are a function of their offset and the seed
};

// The one maker of ".dat" files, for the fixture tool (vorlix-mkfw), the tests and the simulated dialogs:
// the header the spec names, then the body in a pattern that differs from byte to byte and from seed to
// seed, so that a misplaced chunk shows.
std::vector<uint8_t> MakeSampleImage(const SampleImageSpec& spec);
// The byte at body offset `i` of such a file.
uint8_t SampleBodyByte(uint32_t seed, uint64_t i);

}  // namespace vorlix::sim
