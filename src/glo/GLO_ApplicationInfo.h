// The program's name, version and build stamp, for the about box and error reports.
#pragma once

#include <cstdint>
#include <string>

namespace glo {

class ApplicationInfo_t {
public:
    ApplicationInfo_t() = default;
    virtual ~ApplicationInfo_t() = default;

    // Made on first use, from the build and the executable's own version record.
    static const ApplicationInfo_t& instance();

    // The version as the program shows it.
    static constexpr const char* kVersionText = "2.0.5 Beta";

    std::string productName = "Glimmerbox";
    int32_t major = 2;
    int32_t minor = 0;
    int32_t release = 5;
    int32_t build = 0;
    std::string buildDate;     // "Dec  5 2026"
    std::string buildTime;     // "14:03:59"
    std::string buildAccount;  // who built it; "SQA" marks a release build
    std::string fileVersionText;
};

}  // namespace glo
