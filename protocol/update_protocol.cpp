/*
 * Runs the request-reply exchanges of an update over m_hid. Each exchange sends a packet and reads
 * replies into the shared m_Reply buffer, and any data wanted from a reply is copied out before
 * the call returns. Every exchange returns an ExchangeResult that counts sends, reads, time-outs
 * and mismatches and names how it failed. The calls differ in their retry pattern: GetInfo and
 * GetType resend after each failed read, ExchangeBoot reads once, Prepare waits against a
 * deadline, and WriteChunk rereads without resending.
 */
#include "protocol/update_protocol.h"

#include <array>
#include <chrono>

#include "protocol/le.h"

namespace vorlix {

std::string ExchangeResult::Describe() const {
    // One read gives "1 read"; any other count takes the plural.
    const std::string reads_text = std::to_string(reads) + (reads == 1 ? " read" : " reads");
    switch (failure) {
        case ExchangeFailure::None:
            return "ok";
        case ExchangeFailure::NoReply:
            return "no reply after " + reads_text;
        case ExchangeFailure::NotMatched: {
            std::string what = command == CMD_WRITE ? "not acknowledged after " : "no matching reply after ";
            return what + reads_text + " (" + std::to_string(timeouts) + " timed out, " +
                   std::to_string(mismatches) + " did not match)";
        }
        case ExchangeFailure::Gone:
            return "the receiver is gone";
        case ExchangeFailure::WriteFailed:
            return "the request could not be written to the receiver";
        case ExchangeFailure::TimeLimit:
            // Integer division shows the limit in whole seconds, rounding down.
            return "no answer within " + std::to_string(PREPARE_WAIT_LIMIT_MS / 1000) + " s";
    }
    return "unknown failure";
}

uint32_t UpdateProtocol::ReadReply(ReadMode mode) {
    // Normal mode reads the report with its ID and boot mode reads its data only; either way the
    // bytes go into m_Reply.
    return mode == ReadMode::WithReportId ? m_hid.ReadReport(m_Reply.bytes)
                                          : m_hid.ReadReportData(m_Reply.bytes);
}

// Each call stands for one read, and a time-out is counted both as a read and as a time-out.
void UpdateProtocol::Note(ExchangeResult& r, uint32_t readResult) const {
    ++r.reads;
    if (readResult == READ_TIMEOUT) {
        ++r.timeouts;
    }
}

bool UpdateProtocol::Send(const UPDATE_PACKET& packet, bool normalMode) {
    // Normal mode writes all 64 bytes. Boot mode writes only the header and the copied data, for
    // example 17 bytes for a packet with no data.
    return normalMode
               ? m_hid.WriteReport81(packet.bytes)
               : m_hid.WriteReport0(std::span(packet.bytes).first(packet.dataCopied + PACKET_HEADER_SIZE));
}

// The pattern of GetInfo and GetType: every failed read is followed by a resend, the last one included; a
// reply that arrives but does not match uses up its attempt without a resend.
ExchangeResult UpdateProtocol::AskWithResend(const UPDATE_PACKET& packet, bool normalMode,
                                             std::span<uint8_t> out) {
    // The command is read back from packet bytes 1-2, little-endian, so the expected reply echoes
    // what was actually sent.
    const uint16_t command = static_cast<uint16_t>(packet.bytes[1] | (packet.bytes[2] << 8));
    const ReplyExpectation expected = normalMode ? NormalReplyFor(command) : BootReplyFor(command);
    const ReadMode mode = normalMode ? ReadMode::WithReportId : ReadMode::DataOnly;

    ExchangeResult r{.command = command};
    (void)Send(packet, normalMode);
    ++r.sends;
    bool gone = false;
    for (uint32_t attempt = 0; attempt < INFO_READ_ATTEMPTS; ++attempt) {
        const uint32_t rr = ReadReply(mode);
        Note(r, rr);
        if (rr != READ_OK) {
            // A gone receiver or missing handle on any read decides the outcome, even if later
            // reads only time out.
            gone = gone || rr == READ_GONE || rr == READ_NO_HANDLE;
            (void)Send(packet, normalMode);
            ++r.sends;
            continue;
        }
        if (Matches(m_Reply, expected)) {
            CopyReplyData(m_Reply, out);
            return r;
        }
        ++r.mismatches;
    }
    // Gone outranks mismatches, and mismatches outrank plain silence.
    r.failure = gone           ? ExchangeFailure::Gone
                : r.mismatches ? ExchangeFailure::NotMatched
                               : ExchangeFailure::NoReply;
    return r;
}

ExchangeResult UpdateProtocol::GetInfo(std::span<uint8_t> out) {
    const auto n = static_cast<uint32_t>(out.size());
    // No data is sent; the output size serves as both the length and the total, and the length
    // field is capped at 46.
    return AskWithResend(BuildPlainPacket(PKT_KIND_NORMAL, CMD_GET_INFO, n, n, 0, {}), true, out);
}

ExchangeResult UpdateProtocol::GetType(std::span<uint8_t> out) {
    const auto n = static_cast<uint32_t>(out.size());
    return AskWithResend(BuildPlainPacket(PKT_KIND_BOOT, CMD_GET_TYPE, n, n, 0, {}), false, out);
}

// This only sends; no reply is read for ENTER_BOOT.
void UpdateProtocol::SendEnterBoot() {
    (void)Send(BuildPlainPacket(PKT_KIND_NORMAL, CMD_ENTER_BOOT, 0, 0, 0, {}), true);
}

namespace {

ExchangeFailure FailureOfRead(uint32_t readResult) {
    return readResult == READ_TIMEOUT ? ExchangeFailure::NoReply : ExchangeFailure::Gone;
}

}  // namespace

ExchangeResult UpdateProtocol::ExchangeBoot(uint16_t command, std::span<const uint8_t> data, uint32_t offset,
                                            uint32_t total, std::span<uint8_t> out) {
    ExchangeResult r{.command = command};
    const auto packet =
        BuildPlainPacket(PKT_KIND_BOOT, command, static_cast<uint32_t>(data.size()), total, offset, data);
    (void)Send(packet, false);
    ++r.sends;
    const uint32_t rr = ReadReply(ReadMode::DataOnly);
    Note(r, rr);
    // A single read with no resend: a time-out means no reply, and any other read failure counts
    // as gone.
    if (rr != READ_OK) {
        r.failure = FailureOfRead(rr);
        return r;
    }
    if (!Matches(m_Reply, BootReplyFor(command))) {
        ++r.mismatches;
        r.failure = ExchangeFailure::NotMatched;
        return r;
    }
    CopyReplyData(m_Reply, out);
    return r;
}

ExchangeResult UpdateProtocol::Prepare(uint32_t offset, uint32_t length) {
    ExchangeResult r{.command = CMD_PREPARE};
    // CRC form with length 0 and no data, so the length field holds 0 and the CRC half 0xFFFF; the
    // total carries the length to prepare.
    const auto packet = BuildCrcPacket(PKT_KIND_BOOT, CMD_PREPARE, 0, length, offset, {});
    ++r.sends;
    // Only the 17 header bytes go out. A failed write ends the exchange at once, unlike the other
    // exchanges, which ignore the write's result.
    if (!m_hid.WriteReport0(std::span(packet.bytes).first(PACKET_HEADER_SIZE))) {
        r.failure = ExchangeFailure::WriteFailed;
        return r;
    }
    // The receiver erases before it answers; time-outs while it is busy do not end the wait, but the wait has
    // a limit, and a receiver that is gone ends it at once.
    Clock& clock = m_hid.GetClock();
    const auto deadline = clock.Now() + std::chrono::milliseconds(PREPARE_WAIT_LIMIT_MS);
    const ReplyExpectation expected = BootReplyFor(CMD_PREPARE);
    for (;;) {
        const uint32_t rr = ReadReply(ReadMode::DataOnly);
        Note(r, rr);
        if (rr == READ_OK) {
            if (Matches(m_Reply, expected)) {
                return r;
            }
            ++r.mismatches;
        } else if (rr != READ_TIMEOUT) {
            r.failure = ExchangeFailure::Gone;
            return r;
        }
        // This is checked after each read, so at least one read happens; mismatching replies also
        // keep the wait going.
        if (clock.Now() >= deadline) {
            r.failure = ExchangeFailure::TimeLimit;
            return r;
        }
    }
}

ExchangeResult UpdateProtocol::WriteChunk(std::span<const uint8_t> chunk, uint32_t sent, uint32_t length) {
    ExchangeResult r{.command = CMD_WRITE};
    const auto packet =
        BuildCrcPacket(PKT_KIND_BOOT, CMD_WRITE, static_cast<uint32_t>(chunk.size()), length, sent, chunk);
    (void)m_hid.WriteReportId(packet.bytes, 0x00);
    ++r.sends;
    const ReplyExpectation expected = BootReplyFor(CMD_WRITE);
    bool gone = false;
    for (uint32_t i = 0; i < CHUNK_READ_ATTEMPTS; ++i) {
        const uint32_t rr = ReadReply(ReadMode::DataOnly);
        Note(r, rr);
        if (rr != READ_OK) {
            gone = gone || rr != READ_TIMEOUT;
            continue;
        }
        if (Matches(m_Reply, expected)) {
            return r;
        }
        ++r.mismatches;
    }
    // Reads that all timed out still end as NotMatched, which Describe reports for WRITE as not
    // acknowledged.
    r.failure = gone ? ExchangeFailure::Gone : ExchangeFailure::NotMatched;
    return r;
}

ExchangeResult UpdateProtocol::Finish() {
    return ExchangeBoot(CMD_FINISH, {}, 0, 0, {});
}

INFO_DATA INFO_DATA::Parse(std::span<const uint8_t, SIZE> data) {
    const uint8_t* b = data.data();
    return {.type = GetLe16(b), .unread = GetLe16(b + 2), .versionField = GetLe32(b + 4)};
}

std::array<uint8_t, INFO_DATA::SIZE> INFO_DATA::Bytes() const {
    std::array<uint8_t, SIZE> bytes{};
    PutLe16(&bytes[0], type);
    PutLe16(&bytes[2], unread);
    PutLe32(&bytes[4], versionField);
    return bytes;
}

TYPE_DATA TYPE_DATA::Parse(std::span<const uint8_t, SIZE> data) {
    return {.type = GetLe16(data.data())};
}

std::array<uint8_t, TYPE_DATA::SIZE> TYPE_DATA::Bytes() const {
    std::array<uint8_t, SIZE> bytes{};
    PutLe16(&bytes[0], type);
    return bytes;
}

ExchangeResult QueryInfo(UpdateProtocol& protocol, ReceiverInfo& info) {
    std::array<uint8_t, INFO_DATA::SIZE> data{};
    ExchangeResult r = protocol.GetInfo(data);
    if (r) {
        const INFO_DATA d = INFO_DATA::Parse(data);
        // info is written only on success, so a failed query leaves the caller's value unchanged.
        info = {.type = d.type, .version = d.Version()};
    }
    return r;
}

ExchangeResult QueryType(UpdateProtocol& protocol, uint16_t& type) {
    std::array<uint8_t, TYPE_DATA::SIZE> data{};
    ExchangeResult r = protocol.GetType(data);
    if (r) {
        // As in QueryInfo, type keeps its old value when the exchange fails.
        type = TYPE_DATA::Parse(data).type;
    }
    return r;
}

}  // namespace vorlix
