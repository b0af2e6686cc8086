// A date and a time of day as text, in the formats of English (United States): the short date
// "M/d/yyyy" and the time "h:mm:ss tt" ("1:05:09 PM"). They are built here rather than taken
// from the C library's locales, which on a given machine may not include English at all. Every
// locale id gets these formats. A field out of its range raises win::Error_t (EINVAL).
#pragma once

#include <cstdint>
#include <string>

namespace win {

inline constexpr uint32_t kLocaleEnglishUnitedStates = 1033;

struct SystemTime_t {
    uint16_t year;   // 1601 to 30827
    uint16_t month;  // 1 to 12
    uint16_t day;    // 1 to the month's length
    uint16_t hour;   // 0 to 23
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

class TimeStr_t {
public:
    TimeStr_t(const SystemTime_t& dateTime, uint32_t localeId, int32_t utcOffsetMinutes);
    // The present moment in Coordinated Universal Time.
    static TimeStr_t CurrentUtc(uint32_t localeId);

    std::string dateText() const;
    std::string timeText() const;

    const SystemTime_t& dateTime() const { return dateTime_; }
    uint32_t localeId() const { return localeId_; }
    int32_t utcOffsetMinutes() const { return utcOffsetMinutes_; }

private:
    SystemTime_t dateTime_;
    uint32_t localeId_;
    int32_t utcOffsetMinutes_;
};

}  // namespace win
