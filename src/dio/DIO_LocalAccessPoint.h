// The window side's table of the references it serves, by key. Used on the window thread only.
#pragma once

#include <map>

#include "dio/DIO_AccessPoint.h"
#include "dio/DIO_RefKey.h"
#include "dio/DIO_Reference.h"

namespace dio {

class LocalAccessPoint_t : public AccessPointIntf_t {
public:
    // The reference is not owned and must stay until removed. A key already registered fails
    // dio::Check.
    void add(const RefKey_t& key, ReferenceIntf_t* reference);
    // A key that is not registered fails dio::Check.
    void remove(const RefKey_t& key);

    // Pops the key, runs the call on the reference registered under it (an unknown key fails
    // dio::Check) and, unless one-way, pushes the key back.
    void call(Stack_t& stack) override;

private:
    std::map<RefKey_t, ReferenceIntf_t*> references_;
};

}  // namespace dio
