/*
 * Shared coding for both rate packets: one 32-bit rate, with the id taken from the subclass and
 * failures raised under the subclass's module name.
 */
#include "ios/IOS_BaudPackets.h"

#include "glo/GLO_Exception.h"
#include "iol/IOL_Exception.h"
#include "iol/IOL_FrameStream.h"

namespace ios {

void RatePacket_t::fromFrame(const iol::Frame_t& frame) {
    glo::Check(frame.id == packetId(), module_, __LINE__);
    iol::FrameStream_t stream(frame);
    uint32_t read = 0;
    stream >> read;
    if (stream.fail() || stream.bad()) throw iol::BadFrame_t(module_, __LINE__, frame);
    // Stored only after the read succeeds.
    rate = read;
}

iol::Frame_t RatePacket_t::toFrame() const {
    iol::FrameStream_t stream;
    stream << rate;
    glo::Check(!stream.fail() && !stream.bad(), module_, __LINE__);
    return iol::Frame_t(packetId(), stream);
}

}  // namespace ios
