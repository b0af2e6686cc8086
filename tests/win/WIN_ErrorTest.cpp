/*
 * Tests the project's exception family: how a system error code becomes message text, which file
 * and line a raised exception records, and which base types catch each kind. Errors built from a
 * place alone take the current errno, so each of those tests sets errno just before building one.
 */
#include "win/WIN_Error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "dio/DIO_Exception.h"

namespace {

TEST(Errors, SystemErrorTextHasTheCodeALineBreakAndTheSystemText) {
    EXPECT_EQ(win::FormatErrorText(2), "System Error Code: 2\nNo such file or directory");
    // A code the system has no text for still gets the code line and the line break, with nothing
    // after them.
    EXPECT_EQ(win::FormatErrorText(99999), "System Error Code: 99999\n");

    // EACCES is 13 on Linux, which is why the expected text names code 13.
    errno = EACCES;
    const win::Error_t fromErrno(GLO_WHERE);
    EXPECT_EQ(fromErrno.errorCode, uint32_t{EACCES});
    EXPECT_EQ(std::string(fromErrno.what()), "System Error Code: 13\nPermission denied");
    // GLO_WHERE records the file by its base name alone, as the expected value shows.
    EXPECT_STREQ(fromErrno.file, "WIN_ErrorTest.cpp");

    const win::RegError_t reg(GLO_WHERE, "PortName", 2);
    // A registry error appends "; Reg name: " and the name after the system text.
    EXPECT_EQ(std::string(reg.what()), "System Error Code: 2\nNo such file or directory; Reg name: PortName");

    errno = ENOENT;
    const dio::WindowsError_t dioError(GLO_WHERE);
    EXPECT_EQ(dioError.errorCode, 2u);
    // The dio variant's message is only the system text, without the code line.
    EXPECT_STREQ(dioError.what(), "No such file or directory");
}

TEST(Errors, ChecksRaiseEmptyExceptionsAtTheCallersLine) {
    // Two lines down is the Check call, so this is the line the raised exception must carry.
    const int32_t line = __LINE__ + 2;
    try {
        glo::Check(false, GLO_WHERE);
        FAIL();
    } catch (const glo::Assert_t& e) {
        EXPECT_STREQ(e.file, "WIN_ErrorTest.cpp");
        EXPECT_EQ(e.line, line);
        EXPECT_STREQ(e.what(), "");
    }
    EXPECT_NO_THROW(glo::Check(true, GLO_WHERE));
    try {
        dio::Check(false, "DIO_Stack", 42);
        FAIL();
    } catch (const glo::Assert_t&) {
        FAIL() << "a dio check is not a glo::Assert_t";
    } catch (const dio::Exception_t& e) {
        EXPECT_STREQ(e.file, "DIO_Stack");
        EXPECT_EQ(e.line, 42);
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(Errors, FamilyIsCaughtByItsBases) {
    EXPECT_THROW(throw win::FileError_t(GLO_WHERE, 5), win::Error_t);
    EXPECT_THROW(throw win::MappedFileError_t(GLO_WHERE), glo::Exception_t);
    EXPECT_THROW(throw dio::WindowsError_t(GLO_WHERE, 1), dio::Exception_t);
    EXPECT_THROW(throw glo::Terminate_t(GLO_WHERE), glo::Exception_t);
    EXPECT_THROW(throw glo::OutOfRange_t(GLO_WHERE), std::exception);
    // The copy is sliced down to glo::Exception_t, so file, line and message must live in the base
    // to survive.
    const glo::Exception_t copy = glo::CommunicationsError_t("IOS_Link", 7, "lost");
    EXPECT_STREQ(copy.file, "IOS_Link");
    EXPECT_EQ(copy.line, 7);
    EXPECT_STREQ(copy.what(), "lost");
}

}  // namespace
