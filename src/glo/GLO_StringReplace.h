// Completes a user-visible text template. Placeholders are "%0".."%9" so that each translation
// can order its inserts freely; "%%" stands for one percent sign.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glo {

// Every argument must be used at least once. A malformed template or an unused argument is a
// programming error: it fails glo::Check at the given caller's file and line (a bad placeholder
// digit fails at this module's own line). Inserted text is never scanned for placeholders.
std::string StringReplace(const std::string& templ, const std::vector<std::string>& args,
                          const char* file, int32_t line);

std::string StringReplace(const std::string& templ, const std::string& arg, const char* file,
                          int32_t line);

}  // namespace glo
