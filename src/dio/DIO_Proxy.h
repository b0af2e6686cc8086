// The worker's stand-in for an object on the window thread. A proxy class derives first from the
// interface it implements and second from Proxy_t; each operation pushes its arguments on a fresh
// stack (one-way if it does not wait), calls `call` with its opcode and pops its results, if it
// has any, in reverse order of their pushing on the window side:
//
//     class ProxyMessageBox_t : public MessageBoxIntf_t, public dio::Proxy_t {
//     public:
//         using dio::Proxy_t::Proxy_t;
//         uint32_t show(const std::string& text, uint32_t style, uint32_t help) override {
//             dio::Stack_t stack;
//             stack.push(text); stack.push(style); stack.push(help);
//             call(0, stack);
//             return stack.pop<uint32_t>();
//         }
//     };
#pragma once

#include <cstdint>

#include "dio/DIO_Reference.h"
#include "dio/DIO_Stack.h"

namespace dio {

class Proxy_t {
public:
    explicit Proxy_t(ReferenceIntf_t* reference);

protected:
    ~Proxy_t() = default;

    // Pushes the opcode and invokes the reference. Unless one-way, checks that the reply
    // carries the opcode back; the results are then on the stack.
    void call(uint32_t opcode, Stack_t& stack);

private:
    ReferenceIntf_t* reference_;  // the worker's remote reference; not owned
};

}  // namespace dio
