/*
 * Codes the capability list as a run of three-byte entries, each a tag byte followed by a 16-bit
 * number.
 */
#include "ioa/IOA_Coding.h"
#include "ioa/IOA_Packets.h"

namespace ioa {
namespace {
constexpr const char* kModule = "IOA_Protocols";
constexpr std::size_t kEntrySize = 3;
}

void Protocols_t::fromFrame(const iol::Frame_t& frame) {
    coding::CheckId(frame, kId, kModule, 92);
    iol::FrameStream_t stream(frame);
    // An incomplete entry at the end is dropped.
    while (stream.remaining() >= kEntrySize) {
        uint8_t tag = 0;
        ProtocolEntry entry;
        // Tried only while three bytes remain, so both the tag byte and the number have data to
        // read.
        stream.readByte(tag) >> entry.number;
        entry.tag = static_cast<char>(tag);
        entries.push_back(entry);
    }
}

iol::Frame_t Protocols_t::toFrame() const {
    iol::FrameStream_t stream;
    for (const auto& entry : entries) stream.writeByte(static_cast<uint8_t>(entry.tag)) << entry.number;
    return coding::Finish(kId, stream, kModule, 128);
}

}  // namespace ioa
