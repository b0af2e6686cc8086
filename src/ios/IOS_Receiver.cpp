/*
 * Turns the serial byte stream into frames. feed runs a four-state machine that finds a DLE-led
 * start, undoes DLE doubling, and on DLE ETX has the block checked and queued. nextFrame reads the
 * port until the queue holds a frame, and takeFrame hands frames out oldest first. State and queue
 * persist across reads, so a frame split over several reads is still assembled.
 */
#include "glo/GLO_Exception.h"
#include "ios/IOS_Framing.h"
#include "iol/IOL_Exception.h"
#include "spo/SPO_SerialPort.h"
#include "thr/THR_Deadline.h"

namespace ios {

void Receiver_t::feed(std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) {
        switch (state_) {
        case Hunting:
            if (byte == kDle) state_ = StartSeen;
            break;
        case StartSeen:
            // DLE DLE is a doubled data byte and DLE ETX ends a block, so neither can start one;
            // any other byte is the block's first, its id.
            if (byte == kEtx || byte == kDle) {
                state_ = Hunting;  // not a frame start
            } else {
                block_.clear();
                block_.append(byte);
                state_ = InBlock;
            }
            break;
        case InBlock:
            if (byte == kDle)
                state_ = DleInBlock;
            else
                block_.append(byte);
            break;
        case DleInBlock:
            if (byte == kDle) {
                block_.append(kDle);
                state_ = InBlock;
            } else if (byte == kEtx) {
                // Set before validation, so a bad block that throws still leaves the machine
                // hunting for the next start.
                state_ = Hunting;
                block_.validate();  // a bad block drops the rest of this read with it
                queue_.push_back(block_.frame());
            } else {
                state_ = Hunting;  // broken frame: the sender's retry covers it
            }
            break;
        }
    }
}

iol::Frame_t Receiver_t::takeFrame() {
    glo::Check(!queue_.empty(), GLO_WHERE);
    iol::Frame_t frame = queue_.front();
    queue_.pop_front();
    return frame;
}

void Receiver_t::nextFrame(iol::Frame_t& frame, uint32_t timeout, int cancelEvent) {
    const thr::Deadline_t deadline(timeout);
    while (queue_.empty()) {
        if (deadline.expired()) throw iol::Timeout_t(GLO_WHERE);
        const uint8_t* data = nullptr;
        std::size_t count = 0;
        // Each read may wait the full timeout; frames beyond the first from one read stay queued
        // for later calls.
        switch (port_->read(data, count, timeout, cancelEvent)) {
        case spo::SerialPort_t::Data:
            feed(std::span<const uint8_t>(data, count));
            break;
        case spo::SerialPort_t::Timeout:
            throw iol::Timeout_t(GLO_WHERE);
        case spo::SerialPort_t::Cancelled:
            throw glo::Terminate_t(GLO_WHERE);
        default:
            glo::Check(false, GLO_WHERE);
        }
    }
    frame = takeFrame();
}

}  // namespace ios
