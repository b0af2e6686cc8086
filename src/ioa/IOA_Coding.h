// The steps every packet's coding shares, raising at the module and line the caller names.
#pragma once

#include "glo/GLO_Exception.h"
#include "iol/IOL_Exception.h"
#include "iol/IOL_FrameStream.h"

namespace ioa::coding {

inline void CheckId(const iol::Frame_t& frame, uint16_t id, const char* module, int32_t line) {
    glo::Check(frame.id == id, module, line);
}

// A stream that ran out of payload means the frame was too short for the packet.
inline void CheckRead(const iol::FrameStream_t& stream, const iol::Frame_t& frame, const char* module,
                      int32_t line) {
    if (stream.fail() || stream.bad()) throw iol::BadFrame_t(module, line, frame);
}

inline iol::Frame_t Finish(uint16_t id, iol::FrameStream_t& stream, const char* module, int32_t line) {
    glo::Check(!stream.fail() && !stream.bad(), module, line);
    return iol::Frame_t(id, stream);
}

}  // namespace ioa::coding
