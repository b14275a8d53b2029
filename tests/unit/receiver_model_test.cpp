#include "sim/receiver_model.h"

#include <gtest/gtest.h>

#include <array>

#include "protocol/crc16.h"
#include "protocol/le.h"
#include "protocol/update_packet.h"

namespace vorlix {
namespace {

// A boot-mode report as the host writes it (report 0, packet behind it) whose length field claims far more
// data than a packet holds; its CRC field is wrong for the data the packet does hold.
std::array<uint8_t, 65> OverlongReport(uint16_t command) {
    std::array<uint8_t, 65> report{};
    uint8_t* packet = &report[1];
    packet[0] = PKT_KIND_BOOT;
    PutLe16(&packet[1], command);
    PutLe16(&packet[5], 0xFFFF);
    PutLe32(&packet[9], 100);  // total
    for (uint32_t i = PACKET_HEADER_SIZE; i < PACKET_SIZE; ++i) {
        packet[i] = 0xAB;
    }
    PutLe16(&packet[7], Crc16(&packet[PACKET_HEADER_SIZE], MAX_DATA) ^ 1);
    return report;
}

TEST(ReceiverModel, ALengthBeyondThePacketIsNeverReadPastIt) {
    // Under AddressSanitizer a read past the packet fails this test; the receiver takes neither command.
    for (const uint16_t command : {CMD_PREPARE, CMD_WRITE}) {
        SCOPED_TRACE(CommandName(command));
        sim::ReceiverState r;
        r.mode = sim::Mode::Boot;
        r.prepared = command == CMD_WRITE;
        r.flash.assign(100, 0);
        const auto response = sim::HandleReceiverReport(r, OverlongReport(command), {});
        EXPECT_TRUE(response.replies.empty());
        EXPECT_EQ(r.crcErrors, 1u);
        EXPECT_EQ(r.flash, std::vector<uint8_t>(100, 0));
    }
}

}  // namespace
}  // namespace vorlix
