/*
 * Sends one operation through the worker's reference, framing its stack with the opcode.
 */
#include "dio/DIO_Proxy.h"

namespace dio {

Proxy_t::Proxy_t(ReferenceIntf_t* reference) : reference_(reference) { Check(reference_ != nullptr, GLO_WHERE); }

void Proxy_t::call(uint32_t opcode, Stack_t& stack) {
    stack.push(opcode);
    // Read first; a one-way reply carries no opcode.
    const bool oneWay = stack.oneWay();
    reference_->invoke(stack);
    if (oneWay) return;
    Check(stack.pop<uint32_t>() == opcode, GLO_WHERE);
}

}  // namespace dio
