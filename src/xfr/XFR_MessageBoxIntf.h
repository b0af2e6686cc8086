#pragma once

#include <cstdint>
#include <string>

namespace xfr {

class MessageBoxIntf_t {
public:
    virtual ~MessageBoxIntf_t() = default;
    // Returns the id of the button pressed, once the user has answered.
    virtual int32_t show(const std::string& text, uint32_t style, uint32_t helpId) = 0;
    // Returns at once; the box stays up on its own.
    virtual void showNoWait(const std::string& text, uint32_t style, uint32_t helpId) = 0;
};

}  // namespace xfr
