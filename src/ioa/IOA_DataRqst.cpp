/*
 * Codes the data request as a 16-bit mask in which a set bit n asks for data type n; decoding
 * fills the set from the mask and encoding rebuilds the mask from it.
 */
#include "ioa/IOA_Coding.h"
#include "ioa/IOA_Packets.h"

namespace ioa {
namespace {
constexpr const char* kModule = "IOA_DataRqst";
}

void DataRqst_t::fromFrame(const iol::Frame_t& frame) {
    coding::CheckId(frame, kId, kModule, 105);
    iol::FrameStream_t stream(frame);
    uint16_t mask = 0;
    stream >> mask;
    coding::CheckRead(stream, frame, kModule, 113);
    // Types are added to whatever the set already holds; mask 0x0005 inserts types 0 and 2.
    for (uint8_t type = 0; type <= kLastType; ++type)  // bits 13 to 15 are not used
        if (mask & (1u << type)) dataTypes.insert(type);
}

iol::Frame_t DataRqst_t::toFrame() const {
    uint16_t mask = 0;
    for (uint8_t type : dataTypes) {
        // A type above 12 has no bit in the mask and fails this check.
        glo::Check(type <= kLastType, kModule, 143);
        mask = static_cast<uint16_t>(mask | (1u << type));
    }
    iol::FrameStream_t stream;
    stream << mask;
    return coding::Finish(kId, stream, kModule, 143);
}

}  // namespace ioa
