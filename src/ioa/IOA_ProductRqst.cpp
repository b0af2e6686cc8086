/*
 * The product request has no payload: encoding gives an empty frame and decoding only checks the
 * id.
 */
#include "ioa/IOA_Coding.h"
#include "ioa/IOA_Packets.h"

namespace ioa {

void ProductRqst_t::fromFrame(const iol::Frame_t& frame) { coding::CheckId(frame, kId, "IOA_ProductRqst", 71); }

iol::Frame_t ProductRqst_t::toFrame() const { return iol::Frame_t(kId); }

}  // namespace ioa
