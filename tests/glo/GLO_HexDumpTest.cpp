/*
 * Tests glo::HexDump: sixteen bytes per line, a hex offset right-aligned in four columns, then
 * lowercase hex bytes padded to two columns, and nothing for empty input; the stream's flags come
 * back unchanged.
 */
#include "glo/GLO_HexDump.h"

#include <iomanip>
#include <numeric>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string Dump(const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    glo::HexDump(bytes, out);
    return out.str();
}

TEST(HexDump, Layout) {
    EXPECT_EQ(Dump({0x41, 0x42, 0x0A}), "   0: 41 42  a \n");
    EXPECT_EQ(Dump({}), "");

    std::vector<uint8_t> seventeen(17);
    std::iota(seventeen.begin(), seventeen.end(), uint8_t{0xF0});
    EXPECT_EQ(Dump(seventeen),
              "   0: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff \n"
              "  10:  0 \n");
}

// The flags are restored, but the fill character '.' is used for the padding, as "...0" and ".a"
// show.
TEST(HexDump, IgnoresAndRestoresTheCallersFormat) {
    std::ostringstream out;
    out << std::left << std::showbase << std::uppercase << std::dec;
    out.fill('.');
    const std::ios_base::fmtflags before = out.flags();
    const std::vector<uint8_t> bytes{0x0A};
    glo::HexDump(bytes, out);
    EXPECT_EQ(out.flags(), before);
    out << 255;
    EXPECT_EQ(out.str(), "...0: .a \n255");
}

}  // namespace
