#pragma once

#include "bin/BIN_Stream.h"
#include "iol/IOL_Frame.h"

namespace iol {

// Payloads are built and taken apart in this stream.
class FrameStream_t : public bin::stringstream {
public:
    FrameStream_t() = default;
    // A copy of the frame's payload, positioned at its start for reading.
    explicit FrameStream_t(const Frame_t& frame);
};

}  // namespace iol
