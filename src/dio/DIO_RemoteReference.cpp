/*
 * Frames a worker's call with this reference's key and hands it to the access point, checking that
 * the key comes back on the reply.
 */
#include "dio/DIO_Reference.h"

namespace dio {

RemoteReference_t::RemoteReference_t(const RefKey_t& refKey, AccessPointIntf_t* accessPoint)
    : key_(refKey), accessPoint_(accessPoint) {
    Check(accessPoint_ != nullptr, GLO_WHERE);
}

void RemoteReference_t::invoke(Stack_t& stack) {
    stack.push(key_.interfaceId);
    stack.push(key_.instance);
    const bool oneWay = stack.oneWay();
    accessPoint_->call(stack);
    if (oneWay) return;  // nothing comes back
    // Popped in reverse of pushing: instance first, then interface identifier.
    const uint32_t instance = stack.pop<uint32_t>();
    const uint32_t interfaceId = stack.pop<uint32_t>();
    Check(instance == key_.instance && interfaceId == key_.interfaceId, GLO_WHERE);
}

}  // namespace dio
