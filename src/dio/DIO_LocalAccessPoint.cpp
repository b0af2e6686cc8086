#include "dio/DIO_LocalAccessPoint.h"

namespace dio {

void LocalAccessPoint_t::add(const RefKey_t& key, ReferenceIntf_t* reference) {
    Check(reference != nullptr, GLO_WHERE);
    Check(references_.emplace(key, reference).second, GLO_WHERE);
}

void LocalAccessPoint_t::remove(const RefKey_t& key) { Check(references_.erase(key) == 1, GLO_WHERE); }

void LocalAccessPoint_t::call(Stack_t& stack) {
    RefKey_t key;
    key.instance = stack.pop<uint32_t>();
    key.interfaceId = stack.pop<uint32_t>();
    const auto found = references_.find(key);
    Check(found != references_.end(), GLO_WHERE);
    // A one-way operation may have let its caller go; its stack gets nothing more.
    const bool oneWay = stack.oneWay();
    found->second->invoke(stack);
    if (oneWay) return;
    stack.push(key.interfaceId);
    stack.push(key.instance);
}

}  // namespace dio
