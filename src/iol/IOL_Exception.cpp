/*
 * Builds the dumps that decoding errors carry: bytes in hex and as text, a frame dump headed by
 * its id, and BadFrame_t, whose message is that frame dump.
 */
#include "iol/IOL_Exception.h"

#include <cctype>
#include <iomanip>
#include <sstream>

namespace iol {

void DumpBytes(std::ostream& out, std::span<const uint8_t> bytes) {
    // Saved here and restored at the end, so the caller's stream keeps its own formatting.
    const auto flags = out.flags();
    const auto fill = out.fill('0');
    out << std::hex << std::nouppercase << std::right;
    for (size_t line = 0; line < bytes.size(); line += 16) {
        const size_t count = std::min<size_t>(16, bytes.size() - line);
        out << std::setw(4) << line << ": ";
        for (size_t i = 0; i < count; ++i) out << std::setw(2) << unsigned{bytes[line + i]} << ' ';
        for (size_t i = count; i < 16; ++i) out << "   ";
        out << "  ";
        for (size_t i = 0; i < count; ++i) {
            const uint8_t byte = bytes[line + i];
            out << (std::isprint(byte) ? static_cast<char>(byte) : '.');
        }
        out << '\n';
    }
    out.fill(fill);
    out.flags(flags);
}

std::string FrameDump(const Frame_t& frame) {
    std::ostringstream out;
    out << "Frame: (ID,DATA)\n"
        << "ID: " << frame.id << "\n";
    DumpBytes(out, frame.payload());
    return out.str();
}

BadFrame_t::BadFrame_t(const char* sourceFile, int32_t sourceLine, const Frame_t& frame)
    : Exception_t(sourceFile, sourceLine, FrameDump(frame)) {}

}  // namespace iol
