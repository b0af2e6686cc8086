/*
 * Tests how win::TimeStr_t turns a SystemTime_t into a date and a time. They cover the English
 * short date "M/D/YYYY" with a 12-hour clock, the refusal of impossible fields with a win::Error_t
 * carrying EINVAL, and the current UTC time. Date and time are read separately from one object, so
 * a bad field refuses only its own half.
 */
#include "win/WIN_TimeStr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "win/WIN_Error.h"

namespace {

TEST(TimeStr, EnglishShortDateAndDefaultTime) {
    struct Case {
        win::SystemTime_t time;
        const char* date;
        const char* clock;
    };
    // Fields run year, month, day, hour, minute, second, millisecond. Hour 0 reads "12 AM" and
    // hour 13 reads "1:05:09 PM". The 999 milliseconds never show, and the hour has no leading
    // zero.
    for (const Case& c : {Case{{2024, 1, 2, 0, 0, 0, 0}, "1/2/2024", "12:00:00 AM"},
                          Case{{2024, 2, 29, 12, 0, 0, 999}, "2/29/2024", "12:00:00 PM"},
                          Case{{1999, 12, 31, 13, 5, 9, 0}, "12/31/1999", "1:05:09 PM"},
                          Case{{2000, 2, 29, 23, 59, 59, 0}, "2/29/2000", "11:59:59 PM"},
                          Case{{1601, 10, 1, 9, 30, 0, 0}, "10/1/1601", "9:30:00 AM"}}) {
        SCOPED_TRACE(c.date);
        // Locale 1031 must give the same texts as US English.
        for (uint32_t locale : {win::kLocaleEnglishUnitedStates, uint32_t{1031}}) {
            const win::TimeStr_t text(c.time, locale, 0);
            EXPECT_EQ(text.dateText(), c.date);
            EXPECT_EQ(text.timeText(), c.clock);
        }
    }
}

TEST(TimeStr, FieldsOutOfRangeAreRefused) {
    struct Case {
        const char* what;
        win::SystemTime_t time;
        bool dateFails, timeFails;
    };
    // 2000 was accepted above as a leap year while 1900 is refused here. Year 1601 was accepted
    // and 1600 is refused.
    for (const Case& c : {Case{"February 29 of a common year", {2023, 2, 29, 0, 0, 0, 0}, true, false},
                          Case{"February 29 of 1900", {1900, 2, 29, 0, 0, 0, 0}, true, false},
                          Case{"month 13", {2024, 13, 1, 0, 0, 0, 0}, true, false},
                          Case{"day 0", {2024, 4, 0, 0, 0, 0, 0}, true, false},
                          Case{"April 31", {2024, 4, 31, 0, 0, 0, 0}, true, false},
                          Case{"year 1600", {1600, 1, 1, 0, 0, 0, 0}, true, false},
                          Case{"hour 24", {2024, 1, 1, 24, 0, 0, 0}, false, true},
                          Case{"second 60", {2024, 1, 1, 0, 0, 60, 0}, false, true}}) {
        SCOPED_TRACE(c.what);
        const win::TimeStr_t text(c.time, win::kLocaleEnglishUnitedStates, 0);
        // Only a win::Error_t with EINVAL counts as a refusal. A text returned normally gives
        // false, and any other exception escapes the lambda.
        const auto fails = [](auto&& format) {
            try {
                format();
            } catch (const win::Error_t& e) {
                return e.errorCode == EINVAL;
            }
            return false;
        };
        EXPECT_EQ(fails([&] { text.dateText(); }), c.dateFails);
        EXPECT_EQ(fails([&] { text.timeText(); }), c.timeFails);
    }
}

TEST(TimeStr, CurrentUtcFormats) {
    const win::TimeStr_t now = win::TimeStr_t::CurrentUtc(win::kLocaleEnglishUnitedStates);
    // The year bound only checks that a plausible clock was read.
    EXPECT_GE(now.dateTime().year, 2024);
    EXPECT_EQ(now.utcOffsetMinutes(), 0);
    EXPECT_TRUE(std::regex_match(now.dateText(), std::regex(R"(\d{1,2}/\d{1,2}/\d{4})")));
    EXPECT_TRUE(std::regex_match(now.timeText(), std::regex(R"(\d{1,2}:\d\d:\d\d [AP]M)")));
}

}  // namespace
