// The serial link against a far end the test plays byte for byte: what the unit sends, and what
// the link must answer on the wire, frame by frame.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <thread>

#include "ScriptedLine.h"
#include "ios/IOS_Exception.h"
#include "ios/IOS_SerialLink.h"
#include "iol/IOL_Exception.h"
#include "thr/THR_Event.h"

namespace ios {
namespace {

using namespace std::chrono_literals;
using testing_support::Ack;
using testing_support::Bytes;
using testing_support::Cat;
using testing_support::Le16;
using testing_support::Le32;
using testing_support::Nak;
using testing_support::Wire;
using Clock = std::chrono::steady_clock;

// What a link operation ended with, by the kind of its exception.
std::string Outcome(std::future<void>& operation) {
    // get() rethrows the operation's exception; the first handler that matches names it, so the
    // listed order decides the name for related types.
    try {
        operation.get();
        return "returned";
    } catch (const TransAbort_t&) {
        return "TransAbort";
    } catch (const BadRcvBlock_t&) {
        return "BadRcvBlock";
    } catch (const Exception_t&) {
        return "ios::Exception";
    } catch (const iol::Timeout_t&) {
        return "Timeout";
    } catch (const iol::BadFrame_t&) {
        return "BadFrame";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

Bytes Corrupted(Bytes wire) {
    // The byte before DLE ETX, which is the checksum as long as it needed no stuffing.
    wire[wire.size() - 3] ^= 0x55;  // the checksum
    return wire;
}

// Command value 32 as a little-endian 16-bit payload, sent in frame id 10.
const Bytes kCommand{32, 0};

class ScriptedLink : public ::testing::Test {
protected:
    // Each test opens a fresh link at 9600 on the scripted line's path.
    void SetUp() override { link_ = std::make_unique<SerialLink_t>(cancel_.handle(), line_.path(), 9600); }

    std::future<void> Async(std::function<void()> operation) {
        // The link operation runs on its own thread so that the test thread can play the far end
        // meanwhile. A std::async future blocks in its destructor until the operation ends.
        return std::async(std::launch::async, std::move(operation));
    }
    std::future<void> SendCommand(uint32_t timeout = 3000) {
        return Async([this, timeout] { link_->sendFrame(iol::Frame_t(10, Bytes(kCommand)), timeout); });
    }

    // Declared first, so the line outlives the link that has it open.
    testing_support::ScriptedLine line_;
    thr::Event_t cancel_{true, false};
    std::unique_ptr<SerialLink_t> link_;
};

// ---- Acknowledged send and receive ----

TEST_F(ScriptedLink, AckForAnotherIdDoesNotEndTheSend) {
    auto send = SendCommand();
    line_.expect(Wire(10, kCommand), "the command");
    // The ACK for 11 is ignored; the NAK for 10 brings a second transmission.
    line_.send({Ack(11), Nak(10)});
    line_.expect(Wire(10, kCommand), "the command again after the NAK: the ACK for 11 did not end the send");
    line_.send(Ack(10));
    EXPECT_EQ(Outcome(send), "returned");
    line_.expectQuiet(200, "after the ACK");
}

TEST_F(ScriptedLink, DataFrameDuringTheAckWaitIsNeitherAcknowledgedNorKept) {
    auto send = SendCommand();
    line_.expect(Wire(10, kCommand), "the command");
    // A data frame arriving during the wait for the ACK is neither acknowledged nor queued, as the
    // receive that times out below shows.
    line_.send({Wire(77, {1, 2, 3}), Ack(10)});
    EXPECT_EQ(Outcome(send), "returned");
    line_.expectQuiet(200, "for a data frame that came while the command waited for its ACK");

    iol::Frame_t frame;
    EXPECT_THROW(link_->receiveFrame(frame, 200), iol::Timeout_t) << "the frame was kept";
    line_.send(Wire(77, {1, 2, 3}));  // the unit's retry
    link_->receiveFrame(frame, 3000);
    EXPECT_EQ(frame.id, 77);
    EXPECT_EQ(frame.bytes(), (Bytes{1, 2, 3}));
    line_.expect(Wire(6, {77, 0}), "the ACK of the retry");
}

TEST_F(ScriptedLink, AckWithoutPayloadRaises) {
    auto send = SendCommand();
    line_.expect(Wire(10, kCommand), "the command");
    // An ACK with an empty payload ends the send with ios::Exception.
    line_.send(Wire(6, {}));
    EXPECT_EQ(Outcome(send), "ios::Exception");
}

TEST_F(ScriptedLink, BadBlockDuringTheAckWaitIsAnsweredByTheFrameAgainNotByANak) {
    auto send = SendCommand();
    line_.expect(Wire(10, kCommand), "the command");
    // A corrupted ACK is treated like a missing one: the command goes out again.
    line_.send(Corrupted(Wire(6, {10, 0})));
    line_.expect(Wire(10, kCommand), "the command again, and no NAK");
    line_.send(Ack(10));
    EXPECT_EQ(Outcome(send), "returned");
    line_.expectQuiet(200, "after the ACK");
}

TEST_F(ScriptedLink, TwoNaksThenAnAckMakeThreeTransmissionsWithoutWaitingForATimeout) {
    // The retransmissions must come long before the send's own time-out would bring them.
    auto send = SendCommand(60000);
    line_.expect(Wire(10, kCommand), "the command");
    line_.send(Nak(10));
    line_.expect(Wire(10, kCommand), "the second transmission", 5000);
    line_.send(Nak(10));
    line_.expect(Wire(10, kCommand), "the third transmission", 5000);
    line_.send(Wire(6, {10}));  // a unit's ACK may carry the id in one byte
    EXPECT_EQ(Outcome(send), "returned");
    line_.expectQuiet(200, "after the ACK");
}

TEST_F(ScriptedLink, NextFragmentOutsideALongPacketIsAcknowledgedThenRefused) {
    link_->enableLongPackets(true);
    // A next fragment (124) with no first fragment before it is ACKed first and only then refused
    // as BadFrame.
    line_.send(Wire(124, {0, 1, 2, 3}));
    auto receive = Async([this] {
        iol::Frame_t frame;
        link_->receiveFrame(frame, 3000);
    });
    EXPECT_EQ(Outcome(receive), "BadFrame");
    line_.expect(Wire(6, {124, 0}), "the ACK of the fragment");
    line_.expectQuiet(200, "after refusing the fragment");
}

TEST_F(ScriptedLink, ReceiveDropsStrayAcksAndNaks) {
    // Only the data frame is acknowledged; the ACKs, the NAK and the empty ACK get nothing.
    line_.send({Ack(10), Nak(5), Wire(6, {}), Wire(77, {9})});
    iol::Frame_t frame;
    link_->receiveFrame(frame, 3000);
    EXPECT_EQ(frame.id, 77);
    line_.expect(Wire(6, {77, 0}), "the ACK of the data frame, and nothing for the others");
    line_.expectQuiet(200, "after the ACK");
}

TEST_F(ScriptedLink, RestOfAReadAfterABadBlockIsDiscarded) {
    const Bytes bad = Corrupted(Wire(0x33, {1, 2}));
    const Bytes good = Wire(77, {9});
    line_.send({bad, good});
    // Both frames wait in the line together, so one read takes them, and the good frame is
    // discarded along with the bad block.
    ASSERT_TRUE(line_.waitQueued(bad.size() + good.size()));  // so that both come in one read

    iol::Frame_t frame;
    EXPECT_THROW(link_->receiveFrame(frame, 300), iol::Timeout_t) << "got frame " << frame.id;
    // The NAK carries the bad block's id 0x33 in a single byte.
    line_.expect(Wire(21, {0x33}), "a NAK of the bad block's id byte");
    line_.expectQuiet(200, "for the frame behind the bad block");

    line_.send(Wire(78, {}));
    link_->receiveFrame(frame, 3000);
    EXPECT_EQ(frame.id, 78);
    line_.expect(Wire(6, {78, 0}), "the ACK of the next frame");
}

// ---- Long packets ----

constexpr uint16_t kLongId = 300;

Bytes Pattern(size_t length, uint8_t seed = 1) {
    // Byte i is seed + 13 * i, modulo 256.
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 13);
    return data;
}
Bytes Slice(const Bytes& data, size_t from, size_t count) {
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(from + count));
}
// First fragment, id 123: total length as 4 bytes LE, packet id as 2 bytes LE, then data. Its 6
// header bytes plus 249 of data fill 255.
Bytes FirstFragment(uint32_t total, uint16_t id, const Bytes& data) { return Wire(123, Cat({Le32(total), Le16(id), data})); }
// Next fragment, id 124: a sequence byte, then at most 254 bytes of data.
Bytes NextFragment(uint8_t sequence, const Bytes& data) { return Wire(124, Cat({{sequence}, data})); }
// Answer frame: kind (123 or 124) and packet id as 2 bytes LE each, then a sequence byte. Id 125
// confirms and 126 rejects.
Bytes Answer(uint8_t answerId, uint16_t kind, uint16_t id, uint8_t sequence) {
    return Wire(answerId, Cat({Le16(kind), Le16(id), {sequence}}));
}
Bytes Confirmation(uint16_t kind, uint8_t sequence) { return Answer(125, kind, kLongId, sequence); }
Bytes Rejection(uint16_t kind, uint8_t sequence) { return Answer(126, kind, kLongId, sequence); }

class ScriptedLongPackets : public ScriptedLink {
protected:
    void SetUp() override {
        ScriptedLink::SetUp();
        link_->enableLongPackets(true);
    }
    // 600 bytes: a first fragment of 249, next fragments of 254 and 97.
    const Bytes data_ = Pattern(600);
    const Bytes fragments_[3] = {FirstFragment(600, kLongId, Slice(data_, 0, 249)),
                                 NextFragment(0, Slice(data_, 249, 254)), NextFragment(1, Slice(data_, 503, 97))};

    std::future<void> SendLong() {
        return Async([this] { link_->sendFrame(iol::Frame_t(kLongId, Bytes(data_)), 3000); });
    }
    // The unit takes the fragment and confirms it, as it should.
    void TakeFragment(int index) {
        line_.expect(fragments_[index], "fragment " + std::to_string(index));
        // The first fragment is confirmed with kind 123 and sequence 0; next fragment i with kind
        // 124 and sequence i - 1. The link must ACK each confirmation.
        line_.send({Ack(index == 0 ? 123 : 124), Confirmation(index == 0 ? 123 : 124, static_cast<uint8_t>(index == 0 ? 0 : index - 1))});
        line_.expect(Ack(125), "the ACK of the confirmation of fragment " + std::to_string(index));
    }
};

TEST_F(ScriptedLongPackets, SentAsFragmentsEachConfirmed) {
    auto send = SendLong();
    for (int i = 0; i < 3; ++i) TakeFragment(i);
    EXPECT_EQ(Outcome(send), "returned");
    line_.expectQuiet(200, "after the last confirmation");
}

TEST_F(ScriptedLongPackets, EveryWrongAnswerToAFragmentEndsTheSend) {
    struct Case {
        const char* name;
        int fragment;  // answered wrongly; those before it are confirmed
        Bytes answer;
        const char* outcome;
    };
    // Rejecting what was sent, or any frame id carrying the expected fields, aborts the transfer;
    // answers that do not match are BadFrame.
    const Case cases[] = {
        {"kind of a next fragment", 0, Confirmation(124, 0), "BadFrame"},
        {"another id", 0, Answer(125, 123, kLongId + 1, 0), "BadFrame"},
        {"a sequence number for the first", 0, Confirmation(123, 1), "BadFrame"},
        {"too short", 0, Wire(125, Cat({Le16(123), Le16(kLongId)})), "BadFrame"},
        {"rejection of what was sent", 0, Rejection(123, 0), "TransAbort"},
        {"rejection of something else", 0, Rejection(123, 1), "BadFrame"},
        {"another frame with the expected fields", 0, Answer(77, 123, kLongId, 0), "TransAbort"},
        {"next fragment: sequence ahead", 1, Confirmation(124, 1), "BadFrame"},
        {"next fragment: kind of the first", 1, Confirmation(123, 0), "BadFrame"},
        {"next fragment: rejection", 1, Rejection(124, 0), "TransAbort"},
        {"last fragment: sequence of the one before", 2, Confirmation(124, 0), "BadFrame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link_.reset();  // a fresh link for each case: the port is opened exclusively
        SetUp();
        auto send = SendLong();
        for (int i = 0; i < c.fragment; ++i) TakeFragment(i);
        line_.expect(fragments_[c.fragment], "the fragment to be answered wrongly");
        line_.send({Ack(c.fragment == 0 ? 123 : 124), c.answer});
        // Byte 1 of a wire is the answer's id, just after the opening DLE. The link ACKs an answer
        // before it checks it.
        line_.expect(Ack(c.answer[1]), "the ACK of the answer, before it is looked at");
        EXPECT_EQ(Outcome(send), c.outcome);
        line_.expectQuiet(200, "after the wrong answer");
        link_.reset();
    }
}

TEST_F(ScriptedLongPackets, ReceivedFragmentsAreConfirmedAndJoined) {
    // As receiver, the link ACKs each fragment, sends its own confirmation and waits for the
    // unit's ACK of it.
    auto receive = std::async(std::launch::async, [this] {
        iol::Frame_t frame;
        link_->receiveFrame(frame, 3000);
        return frame;
    });
    for (int i = 0; i < 3; ++i) {
        line_.send(fragments_[i]);
        line_.expect(Ack(i == 0 ? 123 : 124), "the ACK of fragment " + std::to_string(i));
        line_.expect(Confirmation(i == 0 ? 123 : 124, static_cast<uint8_t>(i == 0 ? 0 : i - 1)),
                     "the confirmation of fragment " + std::to_string(i));
        line_.send(Ack(125));
    }
    const iol::Frame_t frame = receive.get();
    EXPECT_EQ(frame.id, kLongId);
    EXPECT_EQ(frame.bytes(), data_);
    line_.expectQuiet(200, "after the last confirmation");
}

TEST_F(ScriptedLongPackets, ReceivedFragmentsThatBreakTheRulesAreRejected) {
    const Bytes data = Pattern(249 + 254 + 97);
    const Bytes first = FirstFragment(600, kLongId, Slice(data, 0, 249));
    struct Case {
        const char* name;
        Bytes first;
        std::vector<Bytes> goodNext;  // next fragments taken before the wrong one
        Bytes wrong;                  // empty: the first fragment is the wrong one
        Bytes rejection;              // empty: none is sent
    };
    // A rejection names the sequence the link expected: after fragment 0 it expects 1, so a
    // fragment numbered 2 draws Rejection(124, 1).
    const Case cases[] = {
        {"more data in the first fragment than announced", FirstFragment(10, kLongId, Pattern(20)), {}, {},
         Rejection(123, 0)},
        {"first fragment too short for length and id", Wire(123, {1, 2, 3, 4, 5}), {}, {}, {}},
        {"a sequence number ahead", first, {NextFragment(0, Slice(data, 249, 254))}, NextFragment(2, Slice(data, 503, 97)),
         Rejection(124, 1)},
        {"a short fragment in the middle", first, {}, NextFragment(0, Slice(data, 249, 100)), Rejection(124, 0)},
        {"more than remains", FirstFragment(300, kLongId, Slice(data, 0, 249)), {}, NextFragment(0, Slice(data, 249, 60)),
         Rejection(124, 0)},
        {"an empty fragment", first, {}, Wire(124, {}), Rejection(124, 0)},
        {"a foreign frame", first, {}, Wire(77, {0, 1, 2}), Rejection(124, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link_.reset();
        SetUp();
        auto receive = Async([this] {
            iol::Frame_t frame;
            link_->receiveFrame(frame, 3000);
        });
        line_.send(c.first);
        line_.expect(Ack(123), "the ACK of the first fragment");
        // An empty wrong means the first fragment is itself the fault; otherwise the first is
        // confirmed and the good next fragments follow.
        if (!c.wrong.empty()) {
            line_.expect(Confirmation(123, 0), "the confirmation of the first fragment");
            line_.send(Ack(125));
            for (size_t i = 0; i < c.goodNext.size(); ++i) {
                line_.send(c.goodNext[i]);
                line_.expect(Ack(124), "the ACK of a next fragment");
                line_.expect(Confirmation(124, static_cast<uint8_t>(i)), "its confirmation");
                line_.send(Ack(125));
            }
            line_.send(c.wrong);
            line_.expect(Ack(c.wrong[1]), "the ACK of the wrong frame");
        }
        if (!c.rejection.empty()) {
            line_.expect(c.rejection, "the rejection");
            line_.send(Ack(126));
        }
        EXPECT_EQ(Outcome(receive), "BadFrame");
        line_.expectQuiet(200, "after the refusal");
        link_.reset();
    }
}

// A unit may announce no more than the largest packet of the protocol: above it the first
// fragment is rejected at once, with a message that says why; up to it, it is taken.
TEST_F(ScriptedLongPackets, AnAnnouncedLengthIsCheckedBeforeAnythingIsKept) {
    const struct {
        uint32_t announced;
        bool taken;
    } cases[] = {{iol::kLargestPayload, true}, {iol::kLargestPayload + 1, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        link_.reset();
        SetUp();
        std::string message;
        auto receive = Async([&] {
            iol::Frame_t frame;
            try {
                // The message is kept and the exception rethrown, so Outcome still sees its kind.
                link_->receiveFrame(frame, 1000);
            } catch (const Exception_t& e) {
                message = e.what();
                throw;
            }
        });
        line_.send(FirstFragment(c.announced, kLongId, Pattern(249)));
        line_.expect(Ack(123), "the ACK of the first fragment");
        if (c.taken) {
            line_.expect(Confirmation(123, 0), "the confirmation of the first fragment");
            line_.send(Ack(125));
            // The length is accepted, so the link waits for fragments that never come until 1000
            // ms run out.
            EXPECT_EQ(Outcome(receive), "Timeout");  // the rest never comes
        } else {
            line_.expect(Rejection(123, 0), "the rejection");
            line_.send(Ack(126));
            EXPECT_EQ(Outcome(receive), "ios::Exception");
            EXPECT_EQ(message, "The unit announced a long packet of " + std::to_string(c.announced) +
                                   " bytes; the largest that can be received is 16777224 bytes.");
        }
        link_.reset();
    }
}

// ---- Baud-rate change ----

Bytes Request(uint32_t rate) { return Wire(48, Le32(rate)); }
Bytes Acceptance(uint32_t rate) { return Wire(49, Le32(rate)); }
// Probe after a switch: command frame 10 with value 58.
const Bytes kProbe = Wire(10, {58, 0});

class ScriptedBaudRate : public ScriptedLink {
protected:
    std::future<void> Change(uint32_t rate) {
        return Async([this, rate] { link_->changeBaudRate(rate); });
    }
    // Agrees to `accepted` when asked for `requested`.
    void Agree(uint32_t requested, uint32_t accepted) {
        // In order: the link's request, then the unit's ACK and acceptance, then the link's ACK of
        // the acceptance.
        line_.expect(Request(requested), "the request for " + std::to_string(requested));
        line_.send({Ack(48), Acceptance(accepted)});
        line_.expect(Ack(49), "the ACK of the acceptance");
    }
    // Waits until the program's port runs at the rate; the time it took, or nothing.
    std::optional<std::chrono::milliseconds> WaitForRate(uint32_t rate, Clock::time_point since) {
        // Polls the line every 1 ms for up to 20 s.
        while (Clock::now() - since < 20s) {
            if (line_.programRate() == rate)
                return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }
    void AnswerProbes() {
        // The tests expect two probes after each switch, each answered by an ACK.
        for (int i = 0; i < 2; ++i) {
            line_.expect(kProbe, "probe " + std::to_string(i + 1));
            line_.send(Ack(10));
        }
    }
    void Timing(uint32_t probeTimeout, uint32_t settleDelay) {
        BaudTiming timing;
        timing.probeTimeout = probeTimeout;
        timing.settleDelay = settleDelay;
        link_->setBaudTimingForTests(timing);
    }
};

TEST_F(ScriptedBaudRate, AcceptedRateThatIsTheCurrentOneChangesNothing) {
    // 2.5 % of 9600 is 240, and 9650 is 50 off, so both acceptances leave the port at 9600 with no
    // probes.
    for (uint32_t accepted : {9600u, 9650u}) {  // the second is within 2.5 % of 9600
        SCOPED_TRACE(accepted);
        auto change = Change(115200);
        Agree(115200, accepted);
        EXPECT_EQ(Outcome(change), "returned");
        line_.expectQuiet(300, "after an acceptance of the current rate");
        EXPECT_EQ(line_.programRate(), 9600u);
    }
}

TEST_F(ScriptedBaudRate, SwitchWaitsLongerTheSlowerTheLineWas) {
    // 140000 / 110 = 1272 ms before leaving 110 baud; the switch cannot come sooner.
    link_.reset();
    link_ = std::make_unique<SerialLink_t>(cancel_.handle(), line_.path(), 110);
    Timing(3000, 5500);  // probes answered late on a busy machine still count
    auto up = Change(9600);
    line_.expect(Request(9600), "the request");
    const auto accepted = Clock::now();
    line_.send({Ack(48), Acceptance(9600)});
    line_.expect(Ack(49), "the ACK of the acceptance");
    const auto fromSlow = WaitForRate(9600, accepted);
    ASSERT_TRUE(fromSlow.has_value());
    EXPECT_GE(fromSlow->count(), 1272);
    AnswerProbes();
    EXPECT_EQ(Outcome(up), "returned");

    // 140000 / 9600 = 14 ms before leaving 9600, whatever the new rate: not the 1272 ms that
    // 110 baud would give.
    auto down = Change(110);
    line_.expect(Request(110), "the request");
    const auto acceptedAgain = Clock::now();
    line_.send({Ack(48), Acceptance(110)});
    line_.expect(Ack(49), "the ACK of the acceptance");
    const auto fromFast = WaitForRate(110, acceptedAgain);
    ASSERT_TRUE(fromFast.has_value());
    EXPECT_LT(fromFast->count(), 1000);
    AnswerProbes();
    EXPECT_EQ(Outcome(down), "returned");
}

TEST_F(ScriptedBaudRate, ProbesFailingForMoreThanFiveSecondsGiveUpWithoutFallingBack) {
    // Three silent transmissions of 2000 ms each: the first failure comes after 6000 ms.
    Timing(2000, 50);
    auto change = Change(115200);
    Agree(115200, 115200);
    // The test expects the port back at 9600 after the third probe, and no request for a lower
    // rate.
    for (int i = 0; i < 3; ++i) line_.expect(kProbe, "transmission " + std::to_string(i + 1) + " of the probe", 8000);
    EXPECT_EQ(Outcome(change), "returned");
    EXPECT_EQ(line_.programRate(), 9600u);
    line_.expectQuiet(500, "after giving up: no request for a lower rate");
}

TEST_F(ScriptedBaudRate, FallingBackFromTheLowestRateAsksForItAgain) {
    Timing(1000, 50);
    auto change = Change(110);
    Agree(110, 110);
    for (int i = 0; i < 3; ++i) line_.expect(kProbe, "transmission " + std::to_string(i + 1) + " of the probe");
    // 110 has no lower rate, so the fallback asks for 110 again, now from 9600.
    Agree(110, 110);  // at 9600, for the same lowest rate
    AnswerProbes();
    EXPECT_EQ(Outcome(change), "returned");
    EXPECT_EQ(line_.programRate(), 110u);
}

TEST_F(ScriptedBaudRate, ShortAcceptanceRaisesAndLeavesTheRate) {
    auto change = Change(115200);
    line_.expect(Request(115200), "the request");
    // A 2-byte acceptance is ACKed, then refused as BadFrame, and the port stays at 9600.
    line_.send({Ack(48), Wire(49, {0x00, 0xC2})});
    line_.expect(Ack(49), "the ACK of the acceptance");
    EXPECT_EQ(Outcome(change), "BadFrame");
    EXPECT_EQ(line_.programRate(), 9600u);
    line_.expectQuiet(200, "after the short acceptance");
}

}  // namespace
}  // namespace ios
