/*
 * Serves user-visible texts by number from the language library's string table, which is parsed
 * once into a map. ParseStringTable splits the table into lines, keeps those of the form
 * number-tab-text, and unescapes the text. Table builds the map on first use, and StringResource
 * looks numbers up in it.
 */
#include "glo/GLO_StringResource.h"

#include <cerrno>
#include <charconv>

#include "glo/GLO_Exception.h"
#include "glo/GLO_ResourceHandle.h"
#include "win/WIN_Error.h"

namespace glo {

namespace {

std::string Unescape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        switch (text[++i]) {
            case 'n': result += '\n'; break;
            case 't': result += '\t'; break;
            case '\\': result += '\\'; break;
            default:  // not an escape: kept as written
                result += '\\';
                result += text[i];
        }
    }
    return result;
}

const std::map<uint32_t, std::string>& Table() {
    // Made on the window thread during start-up, before any worker exists.
    static const std::map<uint32_t, std::string> table = [] {
        const std::string_view strings = LanguageStrings();
        Check(!strings.empty(), "GLO_StringResource", 103);
        return ParseStringTable(strings);
    }();
    return table;
}

}  // namespace

std::map<uint32_t, std::string> ParseStringTable(std::string_view table) {
    std::map<uint32_t, std::string> result;
    while (!table.empty()) {
        const size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The table ends with the terminating zero the library adds.
        if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
        uint32_t id = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), id);
        if (error != std::errc() || rest == line.data() + line.size() || *rest != '\t') continue;
        result.try_emplace(id, Unescape(line.substr(static_cast<size_t>(rest - line.data()) + 1)));
    }
    return result;
}

std::string StringResource(uint32_t id, const char* file, int32_t line) {
    const auto& table = Table();
    const auto found = table.find(id);
    if (found == table.end()) throw win::Error_t(file, line, ENOENT);
    return found->second;
}

}  // namespace glo
