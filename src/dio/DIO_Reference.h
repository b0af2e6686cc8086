// References: one object's interface as seen by the call machinery. A worker holds a remote
// reference that sends the call away; the window side holds one reference per interface it
// serves, which unmarshals the call, runs it on the real object and marshals the results.
//
// A window-side reference's invoke pops the opcode (an unknown one raises dio::Exception_t), pops
// the arguments in reverse order of pushing, checks that the stack is empty, runs the operation,
// pushes its results and, unless the call is one-way, pushes the opcode back.
#pragma once

#include "dio/DIO_AccessPoint.h"
#include "dio/DIO_RefKey.h"
#include "dio/DIO_Stack.h"

namespace dio {

class ReferenceIntf_t {
public:
    virtual ~ReferenceIntf_t() = default;
    // Not used by the machinery itself; a reference that must never be reached this way
    // overrides it to raise dio::Exception_t.
    virtual void dispatch(Stack_t& stack) { invoke(stack); }
    virtual void invoke(Stack_t& stack) = 0;
};

// The worker's end: adds the key and passes the call to the access point.
class RemoteReference_t : public ReferenceIntf_t {
public:
    RemoteReference_t(const RefKey_t& refKey, AccessPointIntf_t* accessPoint);

    void dispatch(Stack_t& stack) override { invoke(stack); }
    // Raises dio::Exception_t when the reply does not carry this reference's key.
    void invoke(Stack_t& stack) override;

    const RefKey_t& key() const { return key_; }

private:
    RefKey_t key_;
    AccessPointIntf_t* accessPoint_;  // not owned
};

}  // namespace dio
