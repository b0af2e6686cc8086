/*
 * Codes the unit name packet as one zero-terminated string, and back from the name field.
 */
#include "ioa/IOA_Coding.h"
#include "ioa/IOA_Packets.h"

namespace ioa {
namespace {
constexpr const char* kModule = "IOA_UnitName";
}

void UnitNamePacket_t::fromFrame(const iol::Frame_t& frame) {
    coding::CheckId(frame, kId, kModule, 77);
    iol::FrameStream_t stream(frame);
    std::string read;
    stream.readString(read);  // no zero byte, or no payload at all: fails
    // Raises before name is assigned, so a rejected frame keeps the previous name.
    coding::CheckRead(stream, frame, kModule, 84);
    name = read;
}

iol::Frame_t UnitNamePacket_t::toFrame() const {
    iol::FrameStream_t stream;
    stream.writeString(name);
    return coding::Finish(kId, stream, kModule, 98);
}

}  // namespace ioa
