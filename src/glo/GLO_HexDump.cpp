/*
 * Writes bytes as hex rows of sixteen, each row led by its offset. A local guard restores the
 * caller's stream format flags on every way out.
 */
#include "glo/GLO_HexDump.h"

#include <algorithm>
#include <iomanip>

namespace glo {

namespace {

class FlagsSaver_t {
public:
    explicit FlagsSaver_t(std::ostream& out) : out_(out), flags_(out.flags()) {}
    // Runs on any way out, including a write that throws. Copying is deleted so the flags are
    // restored exactly once.
    ~FlagsSaver_t() { out_.flags(flags_); }
    FlagsSaver_t(const FlagsSaver_t&) = delete;
    FlagsSaver_t& operator=(const FlagsSaver_t&) = delete;

private:
    std::ostream& out_;
    std::ios_base::fmtflags flags_;
};

}  // namespace

void HexDump(std::span<const uint8_t> bytes, std::ostream& out) {
    constexpr std::size_t rowLength = 16;
    FlagsSaver_t saver(out);
    // The layout must not depend on what the caller left set (showbase, left, uppercase).
    out.flags(std::ios_base::hex | std::ios_base::right);
    for (std::size_t row = 0; row < bytes.size(); row += rowLength) {
        out << std::setw(4) << row << ": ";
        // Clips the last row: 20 bytes give rows at 0 and 0x10, and the second row holds 4 bytes.
        const std::size_t end = std::min(bytes.size(), row + rowLength);
        for (std::size_t i = row; i < end; ++i) {
            out << std::setw(2) << static_cast<unsigned>(bytes[i]) << ' ';
        }
        out << '\n';
    }
}

}  // namespace glo
