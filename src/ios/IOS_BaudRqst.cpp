/*
 * Codes the baud-rate request by itself as one 32-bit rate, checking the id against kId and
 * raising at GLO_WHERE.
 */
#include "glo/GLO_Exception.h"
#include "ios/IOS_BaudPackets.h"
#include "iol/IOL_Exception.h"
#include "iol/IOL_FrameStream.h"

namespace ios {

void BaudRqst_t::fromFrame(const iol::Frame_t& frame) {
    glo::Check(frame.id == kId, GLO_WHERE);
    iol::FrameStream_t stream(frame);
    uint32_t read = 0;
    stream >> read;
    // A payload too short for the rate leaves the stream failed, so the frame is rejected and rate
    // keeps its value.
    if (stream.fail() || stream.bad()) throw iol::BadFrame_t(GLO_WHERE, frame);
    rate = read;
}

iol::Frame_t BaudRqst_t::toFrame() const {
    iol::FrameStream_t stream;
    stream << rate;
    glo::Check(!stream.fail() && !stream.bad(), GLO_WHERE);
    return iol::Frame_t(kId, stream);
}

}  // namespace ios
