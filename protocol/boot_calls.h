#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/update_protocol.h"

namespace vorlix {

// The data of the BEGIN reply: 16 bytes, of which bytes 0-3 are the start offset (u32); the rest is not read.
struct BEGIN_REPLY {
    static constexpr uint32_t SIZE = 16;
    uint32_t startOffset = 0;

    static BEGIN_REPLY Parse(std::span<const uint8_t, SIZE> data);
    std::array<uint8_t, SIZE> Bytes() const;  // the unread bytes 0
};
static_assert(sizeof(BEGIN_REPLY{}.Bytes()) == BEGIN_REPLY::SIZE);

// The data of VERIFY (little-endian):
//   0-3 region start | 4-7 region length | 8-11 reserved (0) | 12-15 sum | 16-19 sum length
// The region is the stretch of the write region the receiver takes its CRC-16 over; the sum is the word sum
// of the write region and the sum length the byte count it was taken over.
struct VERIFY_RECORD {
    static constexpr uint32_t SIZE = 20;
    uint32_t regionStart = 0;
    uint32_t regionLength = 0;
    uint32_t reserved = 0;
    uint32_t sum = 0;
    uint32_t sumLength = 0;

    static VERIFY_RECORD Parse(std::span<const uint8_t, SIZE> data);
    std::array<uint8_t, SIZE> Bytes() const;
    bool operator==(const VERIFY_RECORD&) const = default;
};
static_assert(sizeof(VERIFY_RECORD{}.Bytes()) == VERIFY_RECORD::SIZE);

// The data of the VERIFY reply: the CRC-16 the receiver computed (u16).
struct VERIFY_REPLY {
    static constexpr uint32_t SIZE = 2;
    uint16_t deviceCrc = 0;

    static VERIFY_REPLY Parse(std::span<const uint8_t, SIZE> data);
    std::array<uint8_t, SIZE> Bytes() const;
};
static_assert(sizeof(VERIFY_REPLY{}.Bytes()) == VERIFY_REPLY::SIZE);

// One chunk of the write region: at most 46 bytes, at `offset` from the region's start, of `writeLength`.
struct CHUNK_WRITE {
    std::span<const uint8_t> data;
    uint32_t offset = 0;
    uint32_t writeLength = 0;
};

// An exchange and, when it succeeded, what the reply says.
template <typename Reply>
struct CallResult {
    ExchangeResult exchange;
    Reply reply{};

    explicit operator bool() const { return static_cast<bool>(exchange); }
};

// The boot-mode calls of an update, in the order a run makes them, with their arguments and answers named.
// Each is one of UpdateProtocol's exchanges with its arguments fixed here, so that what reaches the receiver
// stays byte for byte what the receiver expects.
class BootCalls {
  public:
    explicit BootCalls(UpdateProtocol& protocol) : m_protocol(protocol) {}

    // BEGIN: no data, offset 0, total 0; 16 bytes of reply data.
    [[nodiscard]] CallResult<BEGIN_REPLY> Begin();
    // PREPARE for the whole write length at offset 0; waits while the receiver erases.
    [[nodiscard]] ExchangeResult Prepare(uint32_t writeLength);
    [[nodiscard]] ExchangeResult WriteChunk(const CHUNK_WRITE& chunk);
    // END: no data, no reply data.
    [[nodiscard]] ExchangeResult End();
    // VERIFY: the record as data, offset 0, total 20; the receiver's CRC in reply.
    [[nodiscard]] CallResult<VERIFY_REPLY> Verify(const VERIFY_RECORD& record);
    [[nodiscard]] ExchangeResult Finish();

  private:
    UpdateProtocol& m_protocol;
};

}  // namespace vorlix
