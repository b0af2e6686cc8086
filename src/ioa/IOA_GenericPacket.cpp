/*
 * Carries any packet's id and raw payload unchanged, so frames without a typed packet can still be
 * received and sent again.
 */
#include "ioa/IOA_Coding.h"
#include "ioa/IOA_Packets.h"

namespace ioa {

GenericPacket_t::GenericPacket_t(uint16_t id, const uint8_t* bytes, std::size_t length) : id_(id) {
    // A zero length leaves the payload empty without touching bytes, so the default null pointer
    // is never read.
    if (length != 0) payload_.assign(bytes, bytes + length);
}

void GenericPacket_t::fromFrame(const iol::Frame_t& frame) {
    id_ = frame.id;
    payload_ = frame.bytes();
}

iol::Frame_t GenericPacket_t::toFrame() const {
    iol::FrameStream_t stream;
    stream.write(payload_.data(), payload_.size());
    return coding::Finish(id_, stream, "IOA_GenericPacket", 115);
}

}  // namespace ioa
