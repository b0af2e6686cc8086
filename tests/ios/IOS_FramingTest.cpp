/*
 * Tests the serial framing in both directions, plus the baud-rate packets. Transmitter_t turns a
 * frame into wire bytes: DLE, id, size, payload and checksum, then DLE ETX, with each 0x10 inside
 * doubled and the size counting unstuffed bytes. Receiver_t takes wire bytes through feed, hunts
 * for a DLE followed by a byte other than DLE or ETX, and queues decoded frames for hasFrame and
 * takeFrame. Blocks that are malformed at the end raise BadRcvBlock_t, and the receiver is then
 * back in Hunting. The checksum is the negated sum of id, size and data: for 6 + 2 + 10 + 0 = 0x12
 * it is 0x100 - 0x12 = 0xEE.
 */
#include "ios/IOS_Framing.h"

#include <gtest/gtest.h>

#include "ios/IOS_BaudPackets.h"
#include "ios/IOS_Exception.h"
#include "iol/IOL_Exception.h"

namespace ios {
namespace {

using Bytes = std::vector<uint8_t>;

// Encodes through a transmitter built with a null argument and copies the wire into a byte vector.
Bytes Encode(uint16_t id, const Bytes& payload) {
    Transmitter_t transmitter(nullptr);
    const auto wire = transmitter.encode(iol::Frame_t(id, payload));
    return Bytes(wire.begin(), wire.end());
}

TEST(SerialFraming, WireBytes) {
    struct Case {
        const char* name;
        uint16_t id;
        Bytes payload, wire;
    };
    const Case cases[] = {
        {"ACK for id 10", 6, {10, 0}, {0x10, 0x06, 0x02, 0x0A, 0x00, 0xEE, 0x10, 0x03}},
        {"data byte 0x10 doubled, not counted", 1, {0x10}, {0x10, 0x01, 0x01, 0x10, 0x10, 0xEE, 0x10, 0x03}},
        {"checksum 0x10 doubled", 0xF0, {}, {0x10, 0xF0, 0x00, 0x10, 0x10, 0x10, 0x03}},
        {"size 16 doubled", 2, Bytes(16, 0), {}},
    };
    for (const auto& c : cases) {
        const Bytes wire = Encode(c.id, c.payload);
        if (!c.wire.empty()) {
            EXPECT_EQ(wire, c.wire) << c.name;
        }
        // Whatever the stuffing, the decoder gives the frame back.
        Receiver_t receiver(nullptr);
        receiver.feed(wire);
        ASSERT_TRUE(receiver.hasFrame()) << c.name;
        const auto frame = receiver.takeFrame();
        EXPECT_EQ(frame.id, c.id) << c.name;
        EXPECT_EQ(frame.bytes(), c.payload) << c.name;
    }
}

TEST(SerialFraming, IdSixteenIsSentButNotTakenForAFrameStart) {
    // No packet of the protocol has id 16: the decoder reads DLE DLE as noise, not as a start.
    const Bytes wire = Encode(16, {});
    EXPECT_EQ(wire, (Bytes{0x10, 0x10, 0x10, 0x00, 0xF0, 0x10, 0x03}));
    Receiver_t receiver(nullptr);
    // The same bytes that Encode produced for id 16 do not decode.
    EXPECT_THROW(receiver.feed(wire), BadRcvBlock_t);
}

TEST(SerialFraming, LimitsOfTheFraming) {
    // The id and size are single bytes, so a payload of 256 bytes or an id of 256 is out of range.
    EXPECT_THROW(Encode(1, Bytes(256, 0)), glo::OutOfRange_t);
    EXPECT_THROW(Encode(256, {}), glo::OutOfRange_t);
    // Worst-case stuffing, with id 0x10 and 255 data bytes of 0x10, still fits kMaxWireFrame.
    EXPECT_LE(Encode(0x10, Bytes(255, 0x10)).size(), kMaxWireFrame);
    EXPECT_THROW(LowLevelFrame(iol::Frame_t(300)), glo::Assert_t);
    EXPECT_THROW(LowLevelFrame(iol::Frame_t(3, Bytes(256, 0))), glo::Assert_t);
}

TEST(SerialFraming, FindsFrameStartsAfterNoise) {
    Receiver_t receiver(nullptr);
    // 10 03 and 10 10 are not frame starts; 10 then 05 opens one.
    Bytes input{0x55, 0x10, 0x03, 0x10, 0x10};
    const Bytes frame = Encode(5, {1, 2});
    input.insert(input.end(), frame.begin(), frame.end());
    receiver.feed(input);
    ASSERT_TRUE(receiver.hasFrame());
    EXPECT_EQ(receiver.takeFrame().bytes(), (Bytes{1, 2}));
}

TEST(SerialFraming, TwoFramesInOneReadAndABrokenOneDroppedSilently) {
    Receiver_t receiver(nullptr);
    Bytes input = Encode(7, {1});
    // DLE followed by 0x42 abandons the block without an exception, and the frame after it still
    // decodes.
    const Bytes broken{0x10, 0x08, 0x01, 0x10, 0x42};  // DLE then neither DLE nor ETX
    input.insert(input.end(), broken.begin(), broken.end());
    const Bytes second = Encode(9, {2});
    input.insert(input.end(), second.begin(), second.end());
    receiver.feed(input);
    EXPECT_EQ(receiver.takeFrame().id, 7);
    EXPECT_EQ(receiver.takeFrame().id, 9);
    EXPECT_FALSE(receiver.hasFrame());
}

TEST(SerialFraming, BadBlocksAreReportedAndTheNextFrameStillDecodes) {
    struct Case {
        const char* name;
        Bytes block;  // unstuffed, without DLE framing
    };
    // 259 unstuffed bytes, more than id, size, 255 data bytes and checksum can hold.
    Bytes tooLong(259, 0);
    tooLong[0] = 0x21;
    const Case cases[] = {
        {"size 5 with 4 data bytes", {0x21, 5, 1, 2, 3, 4, 0}},
        {"bad checksum", {0x21, 1, 7, 0}},
        {"too short", {0x21, 0}},
        {"259 bytes", tooLong},
    };
    for (const auto& c : cases) {
        Receiver_t receiver(nullptr);
        // The wire is built by hand, stuffing each 0x10, so that blocks Transmitter_t would never
        // produce can be sent.
        Bytes wire{0x10};
        for (uint8_t b : c.block) {
            wire.push_back(b);
            if (b == 0x10) wire.push_back(b);
        }
        wire.insert(wire.end(), {0x10, 0x03});
        try {
            receiver.feed(wire);
            ADD_FAILURE() << c.name;
        } catch (const BadRcvBlock_t& e) {
            EXPECT_EQ(e.id, 0x21) << c.name;
            // The message is a dump that starts with the bad block's id byte.
            EXPECT_EQ(std::string(e.what()).rfind("RcvBlock: (ID,SZ,DATA,CKSM)\n0000: 21 ", 0), 0u) << c.name;
        }
        EXPECT_EQ(receiver.state(), Receiver_t::Hunting);
        receiver.feed(Encode(4, {9}));
        ASSERT_TRUE(receiver.hasFrame()) << c.name;
        EXPECT_EQ(receiver.takeFrame().bytes(), (Bytes{9}));
    }
}

TEST(BaudPackets, CarryTheRateAndNameTheirModule) {
    // 115200 is 0x0001C200, sent little-endian. In the acceptance, 00 E1 00 00 reads as 57600 and
    // the fifth byte is ignored.
    EXPECT_EQ(BaudRqst_t(115200).toFrame().bytes(), (Bytes{0x00, 0xC2, 0x01, 0x00}));
    BaudAcpt_t accepted;
    accepted.fromFrame(iol::Frame_t(49, Bytes{0x00, 0xE1, 0x00, 0x00, 0x99}));
    EXPECT_EQ(accepted.rate, 57600u);
    try {
        accepted.fromFrame(iol::Frame_t(49, Bytes{1, 2, 3}));
        FAIL();
    } catch (const iol::BadFrame_t& e) {
        // A short acceptance is reported as BadFrame, with IOS_BaudAcpt as its file.
        EXPECT_STREQ(e.file, "IOS_BaudAcpt");
    }
    try {
        // Decoding into a request object fails an assert instead.
        BaudRqst_t().fromFrame(iol::Frame_t(49, Bytes(4, 0)));
        FAIL();
    } catch (const glo::Assert_t& e) {
        EXPECT_STREQ(e.file, "IOS_BaudRqst");
    }
}

}  // namespace
}  // namespace ios
