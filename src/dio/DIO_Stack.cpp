/*
 * Pushes and pops texts byte by byte, and lets a one-way call release its waiting worker.
 */
#include "dio/DIO_Stack.h"

#include "dio/DIO_Call.h"

namespace dio {

void Stack_t::push(std::string_view text) {
    Check(text.find('\0') == std::string_view::npos, GLO_WHERE);
    bytes_.reserve(bytes_.size() + text.size() + 1);
    // For example "ab" becomes the bytes 0, 'b', 'a', so pops yield 'a', 'b', then the NUL.
    bytes_.push_back(0);
    for (auto it = text.rbegin(); it != text.rend(); ++it) bytes_.push_back(static_cast<uint8_t>(*it));
}

std::string Stack_t::popText() {
    std::string text;
    for (;;) {
        const char c = pop<char>();
        if (c == '\0') return text;
        text.push_back(c);
    }
}

void Stack_t::releaseCaller() {
    Check(oneWay_, GLO_WHERE);
    if (caller_ != nullptr) caller_->release();
}

}  // namespace dio
