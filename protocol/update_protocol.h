#pragma once

#include <array>
#include <cstdint>
#include <span>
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

class BootCalls;
struct ReceiverInfo;

// The exchanges with the receiver, each with its own read and resend rules. Its public face is the typed
// calls on top of it: QueryInfo and QueryType, which identify, and BootCalls, the boot-mode calls of an
// update, which fix every exchange's arguments; only the boot request, which awaits no reply, is sent from
// here.
class UpdateProtocol {
  public:
    explicit UpdateProtocol(CHid& hid) : m_hid(hid) {}

    // Normal mode; no reply is awaited.
    void SendEnterBoot();

  private:
    friend class BootCalls;
    friend ExchangeResult QueryInfo(UpdateProtocol& protocol, ReceiverInfo& info);
    friend ExchangeResult QueryType(UpdateProtocol& protocol, uint16_t& type);

    // Normal mode, report 0x81 out, numbered replies: up to 5 reads, a resend after each failed read. `out`
    // gets the reply's data on success.
    [[nodiscard]] ExchangeResult GetInfo(std::span<uint8_t> out);
    // Boot mode: the same pattern with CMD_GET_TYPE.
    [[nodiscard]] ExchangeResult GetType(std::span<uint8_t> out);
    // Boot mode, plain form, one read, no resend: `data` is the request's data (its size the length field),
    // `out` gets the reply's data on success.
    [[nodiscard]] ExchangeResult ExchangeBoot(uint16_t command, std::span<const uint8_t> data,
                                              uint32_t offset, uint32_t total, std::span<uint8_t> out);
    // Reads until the answer comes, through time-outs, for at most 30 s; ends at once when the receiver is
    // gone.
    [[nodiscard]] ExchangeResult Prepare(uint32_t offset, uint32_t length);
    // One send, up to 20 reads for the acknowledgement.
    [[nodiscard]] ExchangeResult WriteChunk(std::span<const uint8_t> chunk, uint32_t sent, uint32_t length);
    // One send, one read.
    [[nodiscard]] ExchangeResult Finish();

    enum class ReadMode { WithReportId, DataOnly };
    uint32_t ReadReply(ReadMode mode);
    void Note(ExchangeResult& r, uint32_t readResult) const;
    ExchangeResult AskWithResend(const UPDATE_PACKET& packet, bool normalMode, std::span<uint8_t> out);
    bool Send(const UPDATE_PACKET& packet, bool normalMode);

    CHid& m_hid;
    UPDATE_REPLY m_Reply;  // the last reply read, which every successful read overwrites
};

// The data of the GET_INFO reply (8 bytes, little-endian): 0-1 type | 2-3 not read | 4-7 version record.
struct INFO_DATA {
    static constexpr uint32_t SIZE = 8;
    uint16_t type = 0;
    uint16_t unread = 0;
    uint32_t versionField = 0;  // as on the wire, bit 31 included

    static INFO_DATA Parse(std::span<const uint8_t, SIZE> data);
    std::array<uint8_t, SIZE> Bytes() const;
    VersionRecord Version() const { return VersionRecord(versionField); }
};
static_assert(sizeof(INFO_DATA{}.Bytes()) == INFO_DATA::SIZE);

// The data of the GET_TYPE reply (2 bytes): the type (u16).
struct TYPE_DATA {
    static constexpr uint32_t SIZE = 2;
    uint16_t type = 0;

    static TYPE_DATA Parse(std::span<const uint8_t, SIZE> data);
    std::array<uint8_t, SIZE> Bytes() const;
};
static_assert(sizeof(TYPE_DATA{}.Bytes()) == TYPE_DATA::SIZE);

// What the receiver tells of itself. The one reading of the GET_INFO and GET_TYPE replies.
struct ReceiverInfo {
    uint16_t type = 0;
    VersionRecord version;
};

// GET_INFO for 8 bytes (normal mode). `info` is set on success only.
[[nodiscard]] ExchangeResult QueryInfo(UpdateProtocol& protocol, ReceiverInfo& info);
// GET_TYPE for 2 bytes (boot mode). `type` is set on success only.
[[nodiscard]] ExchangeResult QueryType(UpdateProtocol& protocol, uint16_t& type);

}  // namespace vorlix
