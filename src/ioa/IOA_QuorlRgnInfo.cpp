/*
 * Codes the region info packet: two 16-bit fields, a 32-bit field and a one-byte code from 0 to 4.
 */
#include "ioa/IOA_Coding.h"
#include "ioa/IOA_Packets.h"

namespace ioa {
namespace {
constexpr const char* kModule = "IOA_QuorlRgnInfo";
}

void QuorlRgnInfo_t::fromFrame(const iol::Frame_t& frame) {
    coding::CheckId(frame, kId, kModule, 108);
    iol::FrameStream_t stream(frame);
    uint16_t a = 0, b = 0;
    uint32_t c = 0;
    stream >> a >> b >> c;
    coding::CheckRead(stream, frame, kModule, 115);
    uint8_t readCode = 0;  // optional: absent means 0
    // A frame holding only the three fields decodes as code 0; encoding always writes the code
    // byte.
    if (stream.remaining() > 0) {
        stream.readByte(readCode);
        // A code of 5 or more raises before any field is changed.
        if (readCode > kLastCode) throw iol::BadFrame_t(kModule, 149, frame);
    }
    first = a;
    second = b;
    third = c;
    code = readCode;
}

iol::Frame_t QuorlRgnInfo_t::toFrame() const {
    glo::Check(code <= kLastCode, kModule, 167);
    iol::FrameStream_t stream;
    stream << first << second << third;
    stream.writeByte(code);
    return coding::Finish(kId, stream, kModule, 167);
}

}  // namespace ioa
