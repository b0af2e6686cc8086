/*
 * Fills the fields from the real-time clock broken down by gmtime_r. Each field is checked against
 * its range only when text is asked for, and the text is then formatted in the fixed US English
 * patterns with snprintf.
 */
#include "win/WIN_TimeStr.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "win/WIN_Error.h"

namespace win {

namespace {

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must already be 1 to 12, which dateText checks before calling; February 2024 gives 29.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

TimeStr_t::TimeStr_t(const SystemTime_t& dateTime, uint32_t localeId, int32_t utcOffsetMinutes)
    : dateTime_(dateTime), localeId_(localeId), utcOffsetMinutes_(utcOffsetMinutes) {}

TimeStr_t TimeStr_t::CurrentUtc(uint32_t localeId) {
    timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) == -1) throw Error_t(GLO_WHERE);
    tm fields {};
    if (::gmtime_r(&now.tv_sec, &fields) == nullptr) throw Error_t(GLO_WHERE);
    const SystemTime_t dateTime{static_cast<uint16_t>(fields.tm_year + 1900), static_cast<uint16_t>(fields.tm_mon + 1),
                                static_cast<uint16_t>(fields.tm_mday),        static_cast<uint16_t>(fields.tm_hour),
                                static_cast<uint16_t>(fields.tm_min),         static_cast<uint16_t>(fields.tm_sec),
                                static_cast<uint16_t>(now.tv_nsec / 1000000)};
    return TimeStr_t(dateTime, localeId, 0);
}

std::string TimeStr_t::dateText() const {
    const SystemTime_t& t = dateTime_;
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > DaysInMonth(t.year, t.month))
        throw Error_t(GLO_WHERE, EINVAL);
    char text[48];
    // Only the year is padded, to four digits; month and day are not, as in 3/7/2024.
    std::snprintf(text, sizeof text, "%u/%u/%04u", unsigned{t.month}, unsigned{t.day}, unsigned{t.year});
    return text;
}

std::string TimeStr_t::timeText() const {
    const SystemTime_t& t = dateTime_;
    if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.milliseconds > 999) throw Error_t(GLO_WHERE, EINVAL);
    // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
    const unsigned hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char text[48];
    std::snprintf(text, sizeof text, "%u:%02u:%02u %s", hour12, unsigned{t.minute}, unsigned{t.second},
                  t.hour < 12 ? "AM" : "PM");
    return text;
}

}  // namespace win
