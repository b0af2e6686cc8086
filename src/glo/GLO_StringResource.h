// User-visible texts, fetched by number from the language library's string table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace glo {

// The text of that number. A number the table does not hold raises win::Error_t at the
// caller's file and line; no language library raises as glo::ResourceHandle does.
std::string StringResource(uint32_t id, const char* file, int32_t line);

// The table's format: one text per line, "<number><TAB><text>"; "\n", "\t" and "\\" stand for a
// line break, a tab and a backslash; lines that do not start with a number are comments. A
// number given twice keeps its first text.
std::map<uint32_t, std::string> ParseStringTable(std::string_view table);

}  // namespace glo
