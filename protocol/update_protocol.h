#pragma once

#include <cstdint>
#include <string>

#include "device/chid.h"
#include "protocol/update_packet.h"
#include "protocol/version_record.h"

namespace vorlix {

inline constexpr uint32_t INFO_READ_ATTEMPTS = 5;    // GetInfo and GetType
inline constexpr uint32_t CHUNK_READ_ATTEMPTS = 20;  // WriteChunk
inline constexpr uint32_t PREPARE_WAIT_LIMIT_MS = 30'000;

enum class ExchangeFailure {
    None,
    NoReply,      // reads timed out
    NotMatched,   // replies came, none for this request
    Gone,         // the receiver vanished (reads fail at once)
    WriteFailed,  // the request could not be handed to the system (noticed by Prepare only)
    TimeLimit,    // Prepare waited its longest
};

// What an exchange did, as a value: converts to true on success and tells on failure what went wrong.
struct ExchangeResult {
    uint16_t command = 0;
    ExchangeFailure failure = ExchangeFailure::None;
    uint32_t sends = 0;
    uint32_t reads = 0;
    uint32_t timeouts = 0;
    uint32_t mismatches = 0;

    explicit operator bool() const { return failure == ExchangeFailure::None; }
    // e.g. "not acknowledged after 20 reads (20 timed out)".
    std::string Describe() const;
};

// The exchanges with the receiver, each with its own read and resend rules. Keeps the last reply read, which
// every successful read overwrites.
class UpdateProtocol {
  public:
    explicit UpdateProtocol(CHid& hid) : m_hid(hid) {}

    // Normal mode, report 0x81 out, numbered replies: up to 5 reads, a resend after each failed read.
    [[nodiscard]] ExchangeResult GetInfo(uint8_t* out, uint32_t n);
    // Boot mode: the same pattern with CMD_GET_TYPE.
    [[nodiscard]] ExchangeResult GetType(uint8_t* out, uint32_t n);
    // Normal mode; no reply is awaited.
    void SendEnterBoot();
    // Boot mode, plain form, one read, no resend.
    [[nodiscard]] ExchangeResult ExchangeBoot(uint8_t command, const uint8_t* data, uint32_t n,
                                              uint32_t offset, uint32_t total, uint8_t* out, uint32_t m,
                                              uint32_t delayMs);
    // Reads until the answer comes, through time-outs, for at most 30 s; ends at once when the receiver is
    // gone.
    [[nodiscard]] ExchangeResult Prepare(uint32_t offset, uint32_t length);
    // One send, up to 20 reads for the acknowledgement.
    [[nodiscard]] ExchangeResult WriteChunk(const uint8_t* chunk, uint32_t sent, uint32_t n, uint32_t length);
    // One send, one read.
    [[nodiscard]] ExchangeResult Finish();

    const UPDATE_REPLY& LastReply() const { return m_Reply; }

  private:
    enum class ReadMode { WithReportId, DataOnly };
    uint32_t ReadReply(ReadMode mode);
    void Note(ExchangeResult& r, uint32_t readResult) const;
    ExchangeResult AskWithResend(const UPDATE_PACKET& packet, bool normalMode, uint8_t* out, uint32_t n);
    bool Send(const UPDATE_PACKET& packet, bool normalMode);

    CHid& m_hid;
    UPDATE_REPLY m_Reply;
};

// What the receiver tells of itself. The one reading of the GET_INFO and GET_TYPE replies.
struct ReceiverInfo {
    uint16_t type = 0;
    VersionRecord version;
};

// GET_INFO for 8 bytes (normal mode): type in bytes 0-1, version in bytes 4-7. `info` is set on success only.
[[nodiscard]] ExchangeResult QueryInfo(UpdateProtocol& protocol, ReceiverInfo& info);
// GET_TYPE for 2 bytes (boot mode): the type in bytes 0-1. `type` is set on success only.
[[nodiscard]] ExchangeResult QueryType(UpdateProtocol& protocol, uint16_t& type);

}  // namespace vorlix
