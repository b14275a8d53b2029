#include "protocol/update_packet.h"

#include <algorithm>
#include <cstring>

#include "protocol/crc16.h"
#include "protocol/le.h"

namespace vorlix {

const char* CommandName(uint16_t command) {
    switch (command) {
        case CMD_GET_INFO:
            return "GET_INFO";
        case CMD_ENTER_BOOT:
            return "ENTER_BOOT";
        case CMD_GET_TYPE:
            return "GET_TYPE";
        case CMD_BEGIN:
            return "BEGIN";
        case CMD_PREPARE:
            return "PREPARE";
        case CMD_WRITE:
            return "WRITE";
        case CMD_END:
            return "END";
        case CMD_VERIFY:
            return "VERIFY";
        case CMD_FINISH:
            return "FINISH";
        default:
            return "UNKNOWN";
    }
}

namespace {

UPDATE_PACKET BuildHeaderAndData(uint8_t kind, uint16_t command, uint32_t total, uint32_t offset,
                                 uint32_t cappedLength, std::span<const uint8_t> data) {
    UPDATE_PACKET p;
    p.bytes[0] = kind;
    PutLe16(&p.bytes[1], command);
    PutLe32(&p.bytes[9], total);
    PutLe32(&p.bytes[13], offset);
    if (!data.empty()) {
        p.dataCopied = std::min<uint32_t>(cappedLength, static_cast<uint32_t>(data.size()));
        std::memcpy(&p.bytes[PACKET_HEADER_SIZE], data.data(), p.dataCopied);
    }
    return p;
}

}  // namespace

UPDATE_PACKET BuildPlainPacket(uint8_t kind, uint16_t command, uint32_t length, uint32_t total,
                               uint32_t offset, std::span<const uint8_t> data) {
    const uint32_t capped = std::min(length, MAX_DATA);
    UPDATE_PACKET p = BuildHeaderAndData(kind, command, total, offset, capped, data);
    PutLe32(&p.bytes[5], capped);
    return p;
}

UPDATE_PACKET BuildCrcPacket(uint8_t kind, uint16_t command, uint32_t length, uint32_t total, uint32_t offset,
                             std::span<const uint8_t> data) {
    const uint32_t capped = std::min(length, MAX_DATA);
    UPDATE_PACKET p = BuildHeaderAndData(kind, command, total, offset, capped, data);
    PutLe16(&p.bytes[5], static_cast<uint16_t>(capped));
    PutLe16(&p.bytes[7], Crc16(&p.bytes[PACKET_HEADER_SIZE], static_cast<int32_t>(p.dataCopied)));
    return p;
}

uint16_t UPDATE_REPLY::replyClass() const {
    return GetLe16(&bytes[2]);
}

uint16_t UPDATE_REPLY::command() const {
    return GetLe16(&bytes[4]);
}

bool Matches(const UPDATE_REPLY& reply, const ReplyExpectation& expected) {
    return reply.lead() == expected.lead && reply.kind() == expected.kind &&
           reply.replyClass() == expected.replyClass && reply.command() == expected.command;
}

uint32_t CopyReplyData(const UPDATE_REPLY& reply, uint8_t* out, uint32_t count) {
    const uint32_t n = std::min(count, MAX_DATA);
    if (n > 0 && out != nullptr) {
        std::memcpy(out, reply.replyData(), n);
    }
    return n;
}

}  // namespace vorlix
