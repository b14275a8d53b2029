/*
 * Converts the BEGIN and VERIFY record and reply layouts to and from little-endian bytes, and runs
 * the boot-mode calls through the shared UpdateProtocol. Each call that returns data parses the
 * reply only when the exchange succeeded, so on failure the reply keeps its zero defaults.
 */
#include "protocol/boot_calls.h"

#include "protocol/le.h"

namespace vorlix {

BEGIN_REPLY BEGIN_REPLY::Parse(std::span<const uint8_t, SIZE> data) {
    return {.startOffset = GetLe32(data.data())};
}

std::array<uint8_t, BEGIN_REPLY::SIZE> BEGIN_REPLY::Bytes() const {
    // The array is value-initialised, so bytes 4-15, which Parse never reads, come out as zero.
    std::array<uint8_t, SIZE> bytes{};
    PutLe32(&bytes[0], startOffset);
    return bytes;
}

VERIFY_RECORD VERIFY_RECORD::Parse(std::span<const uint8_t, SIZE> data) {
    const uint8_t* b = data.data();
    return {.regionStart = GetLe32(b),
            .regionLength = GetLe32(b + 4),
            .reserved = GetLe32(b + 8),
            .sum = GetLe32(b + 12),
            .sumLength = GetLe32(b + 16)};
}

std::array<uint8_t, VERIFY_RECORD::SIZE> VERIFY_RECORD::Bytes() const {
    std::array<uint8_t, SIZE> bytes{};
    PutLe32(&bytes[0], regionStart);
    PutLe32(&bytes[4], regionLength);
    PutLe32(&bytes[8], reserved);
    PutLe32(&bytes[12], sum);
    PutLe32(&bytes[16], sumLength);
    return bytes;
}

VERIFY_REPLY VERIFY_REPLY::Parse(std::span<const uint8_t, SIZE> data) {
    return {.deviceCrc = GetLe16(data.data())};
}

std::array<uint8_t, VERIFY_REPLY::SIZE> VERIFY_REPLY::Bytes() const {
    std::array<uint8_t, SIZE> bytes{};
    PutLe16(&bytes[0], deviceCrc);
    return bytes;
}

CallResult<BEGIN_REPLY> BootCalls::Begin() {
    std::array<uint8_t, BEGIN_REPLY::SIZE> data{};
    CallResult<BEGIN_REPLY> r;
    // The 16-byte buffer takes the reply data; since 16 is under 46, CopyReplyData copies all 16
    // bytes.
    r.exchange = m_protocol.ExchangeBoot(CMD_BEGIN, {}, 0, 0, data);
    if (r.exchange) {
        r.reply = BEGIN_REPLY::Parse(data);
    }
    return r;
}

ExchangeResult BootCalls::Prepare(uint32_t writeLength) {
    return m_protocol.Prepare(0, writeLength);
}

ExchangeResult BootCalls::WriteChunk(const CHUNK_WRITE& chunk) {
    // The chunk's offset becomes the packet's offset, and its write length becomes the packet's
    // total.
    return m_protocol.WriteChunk(chunk.data, chunk.offset, chunk.writeLength);
}

ExchangeResult BootCalls::End() {
    return m_protocol.ExchangeBoot(CMD_END, {}, 0, 0, {});
}

CallResult<VERIFY_REPLY> BootCalls::Verify(const VERIFY_RECORD& record) {
    const auto bytes = record.Bytes();
    std::array<uint8_t, VERIFY_REPLY::SIZE> data{};
    CallResult<VERIFY_REPLY> r;
    // The 20 record bytes are sent as data, with 20 also as the total; two bytes of reply data
    // come back.
    r.exchange = m_protocol.ExchangeBoot(CMD_VERIFY, bytes, 0, VERIFY_RECORD::SIZE, data);
    if (r.exchange) {
        r.reply = VERIFY_REPLY::Parse(data);
    }
    return r;
}

ExchangeResult BootCalls::Finish() {
    return m_protocol.Finish();
}

}  // namespace vorlix
