#pragma once

#include "iol/IOL_Exception.h"

namespace ioa {

// Application protocol errors, such as a capability list that promises more entries than follow.
class Exception_t : public iol::Exception_t {
public:
    using iol::Exception_t::Exception_t;
};

}  // namespace ioa
