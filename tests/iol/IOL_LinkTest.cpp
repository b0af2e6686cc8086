/*
 * Tests the link's packet layer over QueueLink, a fake link that serves frames from a queue and
 * records what is sent, along with Frame_t copies, FrameStream_t fields and FrameDump.
 * receivePacket and sendPacket run on top of the overridden receiveFrame and sendFrame, so the
 * queue's contents decide which frames they see and how long each takes. The tests show that
 * receivePacket skips frames whose id does not belong to the packet (10 for Command_t), stops at
 * its own deadline, and still makes one attempt with a zero timeout. Each test gets a fresh link
 * and cancel event from the fixture.
 */
#include "iol/IOL_Link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "ioa/IOA_Packets.h"
#include "iol/IOL_Exception.h"
#include "iol/IOL_FrameStream.h"
#include "thr/THR_Event.h"

namespace iol {
namespace {

using Bytes = std::vector<uint8_t>;

// A link whose receiver is a queue of frames, each arriving after a pause; an empty queue
// times out.
class QueueLink : public Link_t {
public:
    explicit QueueLink(const thr::Event_t& cancel) : Link_t(cancel.handle()) {}
    // Counts each call and keeps its timeout. An empty queue throws before the pause, so only real
    // frames are delayed.
    void receiveFrame(Frame_t& frame, uint32_t timeout) override {
        ++receives;
        lastTimeout = timeout;
        if (incoming.empty()) throw Timeout_t(GLO_WHERE);
        std::this_thread::sleep_for(pause);
        frame = incoming.front();
        incoming.pop_front();
    }
    void sendFrame(const Frame_t& frame, uint32_t) override { sent.push_back(frame); }

    std::deque<Frame_t> incoming;
    std::vector<Frame_t> sent;
    std::chrono::milliseconds pause{0};
    int receives = 0;
    uint32_t lastTimeout = 0;
};

class LinkTest : public ::testing::Test {
protected:
    thr::Event_t cancel{true, false};
    QueueLink link{cancel};
};

TEST_F(LinkTest, ReceivePacketDropsOtherIdsAndPassesTheWholeTimeout) {
    // Frames 5 and 6 are dropped and the first id-10 frame is taken; bytes 32, 0 read
    // little-endian give 32. The last frame stays queued.
    link.incoming = {Frame_t(5, Bytes{1}), Frame_t(6), Frame_t(10, Bytes{32, 0}), Frame_t(10, Bytes{1, 0})};
    ioa::Command_t command;
    link.receivePacket(command, 500);
    EXPECT_EQ(command.value, 32);
    EXPECT_EQ(link.incoming.size(), 1u);
    // Each receiveFrame call gets the whole 500 ms, not what is left of it.
    EXPECT_EQ(link.lastTimeout, 500u);
    EXPECT_EQ(link.defaultTimeout, 3000u);
}

TEST_F(LinkTest, UnrelatedFramesInTimeStillEndInATimeout) {
    link.pause = std::chrono::milliseconds(5);
    // 400 frames at 5 ms each take 2 s, far past the 50 ms limit, so the deadline has to end the
    // wait with frames still queued.
    for (int i = 0; i < 400; ++i) link.incoming.emplace_back(static_cast<uint16_t>(11));
    ioa::Command_t command;
    EXPECT_THROW(link.receivePacket(command, 50), Timeout_t);
    EXPECT_GT(link.incoming.size(), 0u);
}

TEST_F(LinkTest, NoLimitWaitsThroughAnyNumberOfUnrelatedFrames) {
    link.pause = std::chrono::milliseconds(1);
    // 150 frames at 1 ms each, followed by the one wanted; kNoTimeout removes the deadline
    // altogether.
    for (int i = 0; i < 150; ++i) link.incoming.emplace_back(static_cast<uint16_t>(11));
    link.incoming.emplace_back(static_cast<uint16_t>(10), Bytes{7, 0});
    ioa::Command_t command;
    link.receivePacket(command, kNoTimeout);
    EXPECT_EQ(command.value, 7);
    EXPECT_EQ(link.lastTimeout, kNoTimeout);
}

TEST_F(LinkTest, AtLeastOneAttemptEvenWithZeroTimeout) {
    link.incoming = {Frame_t(10, Bytes{3, 0})};
    ioa::Command_t command;
    link.receivePacket(command, 0);
    EXPECT_EQ(command.value, 3);
}

TEST_F(LinkTest, SendPacketSendsItsFrame) {
    // Command_t(32) goes out as frame id 10, with 32 in a little-endian 16-bit field.
    link.sendPacket(ioa::Command_t(32), link.defaultTimeout);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].id, 10);
    EXPECT_EQ(link.sent[0].bytes(), (Bytes{32, 0}));
}

TEST_F(LinkTest, KeepsItsOwnDuplicateOfTheCancelEvent) {
    // The link's handle differs from the event's, yet setting the event signals it, so the handle
    // is a duplicate. WaitForAny with a zero wait returns index 0.
    EXPECT_NE(link.cancelEvent(), cancel.handle());
    cancel.set();
    EXPECT_EQ(thr::WaitForAny({thr::Waitable::EventHandle(link.cancelEvent())}, 0), std::optional<size_t>(0));
}

TEST(Frame, CopiesShareThePayloadWhichOutlivesTheOriginal) {
    // The payload is reference counted: the original and its copy make two references, and
    // deleting the original leaves the copy's bytes intact.
    auto* first = new Frame_t(3, Bytes{1, 2, 3});
    const Frame_t copy = *first;
    EXPECT_EQ(copy.data.get(), first->data.get());
    EXPECT_EQ(copy.data->refCount(), 2);
    delete first;
    EXPECT_EQ(copy.bytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(Frame_t(9).size(), 0u);
}

TEST(FrameStream, UnformattedLittleEndianFields) {
    FrameStream_t out;
    out << uint16_t{0x1234} << int32_t{-2};
    out.writeByte(0xFF).writeString("ab");
    const Frame_t frame(1, out);
    // 0x1234 is written as 34 12 and -2 as four bytes FE FF FF FF; the string is followed by a
    // zero byte.
    EXPECT_EQ(frame.bytes(), (Bytes{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 0}));

    FrameStream_t in(frame);
    uint16_t u = 0;
    int32_t i = 0;
    uint8_t b = 0;
    std::string s;
    in >> u >> i;
    in.readByte(b).readString(s);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(u, 0x1234);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(s, "ab");

    // Too few bytes: the target is left alone and the stream fails.
    uint32_t big = 77;
    in >> big;
    EXPECT_TRUE(in.fail() && in.eof());
    EXPECT_EQ(big, 77u);

    // A string without its zero byte keeps what it read, and fails.
    FrameStream_t cut(Frame_t(1, Bytes{'x', 'y'}));
    cut.readString(s);
    EXPECT_TRUE(cut.fail());
    EXPECT_EQ(s, "xy");
}

TEST(FrameDump, SeventeenBytesMakeTwoPaddedLines) {
    Bytes payload;
    for (uint8_t i = 0; i < 17; ++i) payload.push_back(static_cast<uint8_t>('A' + i));
    payload[1] = 0x07;
    // 16 bytes per line after a four-digit hex offset, with a printable column where 0x07 shows as
    // '.'. The second line holds only 'Q' at 0010, and 15 blank three-character slots keep its
    // text column aligned.
    const std::string dump = FrameDump(Frame_t(69, payload));
    EXPECT_EQ(dump,
              "Frame: (ID,DATA)\n"
              "ID: 69\n"
              "0000: 41 07 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   A.CDEFGHIJKLMNOP\n"
              "0010: 51 " + std::string(15 * 3, ' ') + "  Q\n");
    // A frame without payload dumps only the header and id lines.
    EXPECT_EQ(FrameDump(Frame_t(2)), "Frame: (ID,DATA)\nID: 2\n");
}

}  // namespace
}  // namespace iol
