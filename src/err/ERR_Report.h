// The diagnostic report of a fatal error: application, time, system, source location, version
// and message.
#pragma once

#include <cstdint>
#include <string>

#include "glo/GLO_ApplicationInfo.h"

namespace err {

// "2.0", or for builds other than release builds "2.0.5.0-Beta\n<date>, <time> (<account>)".
std::string VersionText(const glo::ApplicationInfo_t& info);

// Whether the build account marks a release build ("SQA" in any case).
bool IsReleaseBuild(const glo::ApplicationInfo_t& info);

// "OS: ...\nProcessor: ..., RAM: N KB\n" with this host's facts.
std::string SystemSummary();

// The source file reduced to its name, upper-cased.
std::string SourceLocation(const std::string& file, int32_t line);

// The whole report, the present moment in UTC.
std::string ReportText(const std::string& file, int32_t line, const std::string& message);

}  // namespace err
