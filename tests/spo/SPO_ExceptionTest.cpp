/*
 * Checks the texts and codes carried by the port exceptions, and the mapping from line error
 * counters to error flags. LineErrorText is probed with masks that hold several bits, to show
 * which error wins. The exception tests check what each exception keeps from its construction.
 * LineErrorsBetween is fed counters that moved one at a time, all together, and through a
 * wrap-around.
 */
#include "spo/SPO_Exception.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "spo/SPO_CommFile.h"

namespace {

// The table is searched in a fixed order, and the first error whose bit is in the mask names it,
// so a mask with several bits gets one text. A mask with no known bit gives its value in decimal:
// 0x20 gives 32 and 0x80000000 gives 2147483648.
TEST(LineErrorText, FirstErrorOfTheTableNamesTheMask) {
    const struct {
        uint32_t mask;
        const char* text;
    } cases[] = {
        {0x0018, "The hardware detected a break condition."},  // break before framing
        {0x0006, "A character-buffer overrun has occurred. The next character is lost."},  // before parity
        {0x0104, "The hardware detected a parity error."},
        {0x0201, "A time-out occurred on a parallel device."},
        {0xFFFF, "The requested mode is not supported, or the hFile parameter is invalid."},
        {0x0100, "The application tried to transmit a character, but the output buffer was full."},
        {0x0020, "Unknown Communications Error: 32"},
        {0x0000, "Unknown Communications Error: 0"},
        {0x80000000, "Unknown Communications Error: 2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(spo::LineErrorText(c.mask), c.text) << std::hex << c.mask;
}

TEST(PortExceptions, CarryTheirCodeAndText) {
    const spo::CommError_t line(GLO_WHERE, 0x18);
    EXPECT_EQ(line.errorMask, 0x18u);
    EXPECT_STREQ(line.what(), "The hardware detected a break condition.");

    // CommFileError_t takes its code from errno when it is built, so errno is set just before. The
    // text pairs the number, 16 for EBUSY here, with the system's message for it.
    errno = EBUSY;
    const spo::CommFileError_t busy(GLO_WHERE);
    EXPECT_EQ(busy.errorCode, static_cast<uint32_t>(EBUSY));
    EXPECT_EQ(std::string(busy.what()), "System Error Code: 16\nDevice or resource busy");

    const spo::NoSuchCommPort_t notAPort(GLO_WHERE);
    EXPECT_STREQ(notAPort.what(), "");
    // The recorded file is the source name without its directory.
    EXPECT_STREQ(notAPort.file, "SPO_ExceptionTest.cpp");

    // The whole family is caught as communications errors.
    EXPECT_THROW(throw spo::NoSuchCommPort_t(GLO_WHERE), glo::CommunicationsError_t);
}

TEST(LineErrorsBetween, EachCountThatMovedGivesItsFlag) {
    using Field = uint32_t spo::LineCounters_t::*;
    const struct {
        Field field;
        uint32_t flag;
    } cases[] = {
        {&spo::LineCounters_t::frame, spo::kFrame},
        {&spo::LineCounters_t::overrun, spo::kOverrun},
        {&spo::LineCounters_t::parity, spo::kRxParity},
        {&spo::LineCounters_t::brk, spo::kBreak},
        {&spo::LineCounters_t::bufferOverrun, spo::kRxOver},
    };
    // All counters start at 7. Equal snapshots therefore give no flags, and a rise of 3 in one
    // field gives just that field's flag.
    const spo::LineCounters_t before{7, 7, 7, 7, 7};
    EXPECT_EQ(spo::LineErrorsBetween(before, before), 0u);
    spo::LineCounters_t all = before;
    uint32_t allFlags = 0;
    for (const auto& c : cases) {
        spo::LineCounters_t after = before;
        after.*c.field += 3;
        EXPECT_EQ(spo::LineErrorsBetween(before, after), c.flag);
        all.*c.field = 0xFFFFFFFF;
        allFlags |= c.flag;
    }
    EXPECT_EQ(spo::LineErrorsBetween(before, all), allFlags);
    // A count that wrapped around still moved.
    spo::LineCounters_t wrapped = all;
    wrapped.frame = 0;
    EXPECT_EQ(spo::LineErrorsBetween(all, wrapped), spo::kFrame);
}

}  // namespace
