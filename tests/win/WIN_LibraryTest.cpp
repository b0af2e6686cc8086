/*
 * Tests loading a shared library and looking up its exported functions by name, and how a failed
 * load is reported.
 */
#include "win/WIN_Library.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "win/WIN_Error.h"

namespace {

TEST(Library, FindsExportedFunctionsAndAnswersNullForAbsentOnes) {
    const win::Library_t library(GB_VERSIONED_FIXTURE);
    // symbol returns an untyped address, which is cast to the fixture function's signature before
    // the call.
    const auto answer = reinterpret_cast<int (*)()>(library.symbol("GlimmerboxFixtureAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library.symbol("NoSuchFunction"), nullptr);
}

TEST(Library, LoadFailureCarriesTheLoadersReason) {
    // The unstamped fixture is refused just as a name that does not exist is, both with ELIBACC.
    for (const char* name : {"libglimmerbox-no-such-library.so", GB_UNSTAMPED_FIXTURE}) {
        SCOPED_TRACE(name);
        try {
            const win::Library_t library(name);
            ADD_FAILURE() << "loaded";
        } catch (const win::Error_t& e) {
            EXPECT_EQ(e.errorCode, uint32_t{ELIBACC});
            EXPECT_STREQ(e.file, "WIN_Library.cpp");
            // The loader's reason names the file it could not use.
            EXPECT_NE(std::string(e.what()).find(std::string("; ") + name), std::string::npos) << e.what();
        }
        // isAvailable answers false for these same files instead of throwing.
        EXPECT_FALSE(win::Library_t::isAvailable(name));
    }
    EXPECT_TRUE(win::Library_t::isAvailable("libc.so.6"));
}

}  // namespace
