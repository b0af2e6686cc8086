// The texts of the language library beside the program, as a user reads them: the table's
// escapes turned into the characters they stand for. Each text is written out here, not taken
// from the code that reads the table.
#include <gtest/gtest.h>

#include <string>

#include "glo/GLO_Exception.h"
#include "glo/GLO_StringResource.h"

namespace glo {
namespace {

TEST(LanguageStrings, TextsWithLineBreaksReadAsWritten) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {5815,
         "The serial port %0 cannot be opened.\n"
         "\n"
         "Check that the name is right and that the cable or adapter is plugged in."},
        {5829,
         "You may not use the serial port %0, or another program is using it.\n"
         "\n"
         "On Linux, serial ports belong to the \"dialout\" group. Ask whoever looks after this computer to add your "
         "account to it (for example: sudo usermod -aG dialout $USER), then log out and back in. If another program "
         "has the port open, close that program and try again."},
        {103,
         "The picture could not be saved to %0.\n"
         "\n"
         "%1\n"
         "\n"
         "The picture is still shown; please choose another place or name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(StringResource(c.id, GLO_WHERE), c.text);
    }
}

}  // namespace
}  // namespace glo
