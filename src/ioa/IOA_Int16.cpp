/*
 * Codes one 16-bit value under whichever id the object holds, so one class serves several packets
 * that differ only in id.
 */
#include "ioa/IOA_Coding.h"
#include "ioa/IOA_Packets.h"

namespace ioa {
namespace {
constexpr const char* kModule = "IOA_Int16";
}

void Int16_t::fromFrame(const iol::Frame_t& frame) {
    coding::CheckId(frame, packetId(), kModule, 77);
    iol::FrameStream_t stream(frame);
    uint16_t read = 0;
    stream >> read;
    coding::CheckRead(stream, frame, kModule, 84);
    // Assigned only after the read check passes, so a short frame leaves value unchanged.
    value = read;
}

iol::Frame_t Int16_t::toFrame() const {
    iol::FrameStream_t stream;
    stream << value;
    return coding::Finish(packetId(), stream, kModule, 98);
}

}  // namespace ioa
