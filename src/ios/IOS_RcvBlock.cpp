#include "glo/GLO_Exception.h"
#include "ios/IOS_Exception.h"
#include "ios/IOS_Framing.h"

namespace ios {

void RcvBlock_t::clear() {
    bytes_.clear();
    validated_ = false;
}

void RcvBlock_t::append(uint8_t byte) {
    // Bounded: a block longer than the longest valid one is bad whatever follows, and keeping
    // one more byte than that is enough to tell.
    if (bytes_.size() <= 258) bytes_.push_back(byte);
    validated_ = false;
}

void RcvBlock_t::validate() {
    if (validated_) return;
    glo::Check(!bytes_.empty(), GLO_WHERE);
    if (bytes_.size() < 3 || bytes_.size() > 258 || bytes_[1] != bytes_.size() - 3)
        throw BadRcvBlock_t(GLO_WHERE, bytes_);
    uint8_t sum = 0;
    for (uint8_t byte : bytes_) sum = static_cast<uint8_t>(sum + byte);
    if (sum != 0) throw BadRcvBlock_t(GLO_WHERE, bytes_);
    validated_ = true;
}

iol::Frame_t RcvBlock_t::frame() const {
    glo::Check(validated_, GLO_WHERE);
    return iol::Frame_t(bytes_[0], std::span<const uint8_t>(bytes_).subspan(2, bytes_.size() - 3));
}

}  // namespace ios
