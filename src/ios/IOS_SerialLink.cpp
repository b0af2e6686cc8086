/*
 * Implements the acknowledged serial link. acknowledgedSend retransmits each frame sent until its
 * matching ACK arrives, and receiveWithAck ACKs data frames and NAKs bad blocks at once. sendFrame
 * and receiveFrame sit on top: frames that fit one block go directly, while larger ones and an
 * arriving first fragment go to the long-packet code. Transmitter and receiver share the one port,
 * which the constructor opens.
 */
#include "ios/IOS_SerialLink.h"

#include "ios/IOS_Exception.h"
#include "iol/IOL_Exception.h"
#include "thr/THR_Deadline.h"

namespace ios {
namespace {

// The first transmission counts: the third time-out in a row is rethrown, so time-outs alone send
// a frame at most three times, while NAKs and bad blocks add more.
constexpr int kTransmissionsOnTimeout = 3;

}  // namespace

SerialLink_t::SerialLink_t(int callerCancelEvent, const std::string& portName, uint32_t baudRate)
    : iol::Link_t(callerCancelEvent),
      transmitter_(&port_),
      receiver_(&port_),
      supportedRates_{110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200},
      portName_(portName) {
    spo::OpenParams params;
    params.portName = portName;
    params.baudRate = baudRate;
    port_.open(params);
}

void SerialLink_t::acknowledgedSend(const iol::Frame_t& frame, uint32_t timeout) {
    transmitter_.transmit(frame, cancelEvent());
    thr::Deadline_t deadline(timeout);
    int timeouts = 0;
    for (;;) {
        if (deadline.expired()) throw iol::Timeout_t(GLO_WHERE);
        iol::Frame_t answer;
        try {
            receiver_.nextFrame(answer, timeout, cancelEvent());
        } catch (const iol::Timeout_t&) {
            if (++timeouts == kTransmissionsOnTimeout) throw;
            transmitter_.transmit(frame, cancelEvent());
            // Only a time-out restarts the wait; NAKs and bad blocks retransmit within the running
            // deadline, which the check at the loop's top enforces.
            deadline = thr::Deadline_t(timeout);
            continue;
        } catch (const BadRcvBlock_t&) {
            // Perhaps our ACK; send again rather than guess.
            transmitter_.transmit(frame, cancelEvent());
            continue;
        }
        if (answer.id == kAckId) {
            if (answer.size() == 0) throw Exception_t(GLO_WHERE, "ACK without the acknowledged packet id");
            // An ACK carries the acknowledged id's low byte first, as receiveWithAck builds it, so
            // only that byte is compared; an ACK for another id is ignored.
            if (answer.bytes()[0] == static_cast<uint8_t>(frame.id)) return;
        } else if (answer.id == kNakId) {
            transmitter_.transmit(frame, cancelEvent());
        }
        // Any other frame is left unacknowledged: the receiver repeats it later.
    }
}

iol::Frame_t SerialLink_t::receiveWithAck(uint32_t timeout) {
    const thr::Deadline_t deadline(timeout);
    for (;;) {
        if (deadline.expired()) throw iol::Timeout_t(GLO_WHERE);
        iol::Frame_t frame;
        try {
            receiver_.nextFrame(frame, timeout, cancelEvent());
        } catch (const BadRcvBlock_t& bad) {
            transmitter_.transmit(iol::Frame_t(kNakId, std::vector<uint8_t>{bad.id}), cancelEvent());
            continue;
        }
        if (frame.id == kAckId || frame.id == kNakId) continue;  // no send is waiting for them
        transmitter_.transmit(iol::Frame_t(
            kAckId, std::vector<uint8_t>{static_cast<uint8_t>(frame.id), static_cast<uint8_t>(frame.id >> 8)}),
            cancelEvent());
        return frame;
    }
}

void SerialLink_t::sendFrame(const iol::Frame_t& frame, uint32_t timeout) {
    // An id of 256 or more goes as a long packet even when its payload is small.
    if (frame.id < 256 && frame.size() <= kMaxPayload) {
        acknowledgedSend(LowLevelFrame(frame), timeout);
        return;
    }
    if (!longPacketsEnabled_) throw iol::BadFrame_t(GLO_WHERE, frame);
    sendLongFrame(frame, timeout);
}

void SerialLink_t::receiveFrame(iol::Frame_t& frame, uint32_t timeout) {
    iol::Frame_t received = receiveWithAck(timeout);
    if (received.id == kFirstFragmentId)
        received = receiveLongFrame(received, timeout);
    else if (received.id == kNextFragmentId)
        throw iol::BadFrame_t(GLO_WHERE, received);  // no long packet under way
    frame = received;
}

}  // namespace ios
