#include "glo/GLO_StringReplace.h"

#include <gtest/gtest.h>

#include "glo/GLO_Exception.h"

namespace {

constexpr const char* callerFile = "XFR_Caller.cpp";
constexpr int32_t callerLine = 77;

struct Completed {
    std::string templ;
    std::vector<std::string> args;
    std::string expected;
};

TEST(StringReplace, Completes) {
    const Completed cases[] = {
        {"%1 of %0", {"A", "B"}, "B of A"},
        {"100%%", {}, "100%"},
        {"%%0", {}, "%0"},  // the digit after an escaped percent is plain text
        {"%0 and %0", {"x"}, "x and x"},
        {"%0", {"%1"}, "%1"},  // inserted text is not expanded again
        {"%0%%", {"50%"}, "50%%"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glo::StringReplace(c.templ, c.args, callerFile, callerLine), c.expected)
            << c.templ;
    }
    EXPECT_EQ(glo::StringReplace("Port %0", std::string("ttyS0"), callerFile, callerLine),
              "Port ttyS0");
}

struct Rejected {
    std::string templ;
    std::vector<std::string> args;
    std::string file;  // where the failed check is reported
    int32_t line;      // 0: this module's own line, whatever it is
};

TEST(StringReplace, MismatchFailsCheckAtTheRightPlace) {
    const Rejected cases[] = {
        {"%0", {"A", "B"}, callerFile, callerLine},  // an argument left unused
        {"50%", {}, callerFile, callerLine},         // trailing percent
        {"%2", {"A", "B"}, "GLO_StringReplace.cpp", 0},
        {"%x", {"A"}, "GLO_StringReplace.cpp", 0},
    };
    for (const auto& c : cases) {
        try {
            glo::StringReplace(c.templ, c.args, callerFile, callerLine);
            ADD_FAILURE() << c.templ << " was accepted";
        } catch (const glo::Assert_t& e) {
            EXPECT_STREQ(e.file, c.file.c_str()) << c.templ;
            if (c.line != 0) {
                EXPECT_EQ(e.line, c.line) << c.templ;
            }
        }
    }
}

}  // namespace
