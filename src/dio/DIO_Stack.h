// The byte stack of one cross-thread call: the caller pushes the arguments, the target pops them
// and pushes the results back in their place. Values come off in the reverse order of pushing,
// and every pop checks that enough bytes are left, so a stack that does not match its operation
// raises dio::Exception_t instead of being misread.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dio/DIO_Exception.h"

namespace dio {

class Call_t;

class Stack_t {
public:
    Stack_t() = default;
    explicit Stack_t(bool oneWay) : oneWay_(oneWay) {}

    // An integer goes as its bytes in memory order.
    template <std::integral T>
    void push(T value) {
        const size_t at = bytes_.size();
        bytes_.resize(at + sizeof value);
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }

    template <std::integral T>
    T pop() {
        Check(bytes_.size() >= sizeof(T), GLO_WHERE);
        T value;
        std::memcpy(&value, bytes_.data() + bytes_.size() - sizeof value, sizeof value);
        bytes_.resize(bytes_.size() - sizeof value);
        return value;
    }

    // A text goes from its terminating NUL backwards, so it pops in reading order and ends at
    // the NUL. A NUL inside the text would split it and misalign every value under it, so such
    // a text fails the check instead.
    void push(std::string_view text);
    void push(const char* text) {
        Check(text != nullptr, GLO_WHERE);
        push(std::string_view(text));
    }
    void push(const std::string& text) { push(std::string_view(text)); }
    std::string popText();

    bool empty() const { return bytes_.empty(); }
    // Bottom first.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // A one-way call returns nothing, and nothing is written back to its caller.
    bool oneWay() const { return oneWay_; }
    void setOneWay(bool oneWay) { oneWay_ = oneWay; }

    // For a one-way operation that must not keep its worker waiting: lets the worker go on
    // before the operation runs. After this the operation may still use this stack (it is the
    // window side's own copy), but nothing reaches the worker any more. Only for one-way calls;
    // does nothing outside a posted call.
    void releaseCaller();

private:
    friend class Call_t;

    std::vector<uint8_t> bytes_;
    bool oneWay_ = false;
    Call_t* caller_ = nullptr;  // set only in the window side's copy of a posted call
};

}  // namespace dio
