/*
 * Fills the %0..%9 placeholders of a template in one left-to-right pass, and records in a ten-bit
 * set which arguments were used.
 */
#include "glo/GLO_StringReplace.h"

#include <bitset>

#include "glo/GLO_Exception.h"

namespace glo {

std::string StringReplace(const std::string& templ, const std::vector<std::string>& args,
                          const char* file, int32_t line) {
    std::string text = templ;
    std::bitset<10> used;
    std::size_t pos = text.find('%');
    while (pos != std::string::npos) {
        Check(pos + 1 < text.size(), file, line);
        const char next = text[pos + 1];
        if (next == '%') {
            text.erase(pos, 1);
            // After the erase, the kept % sits at pos, so searching from pos + 1 leaves it as a
            // literal.
            pos = text.find('%', pos + 1);
            continue;
        }
        const bool isDigit = next >= '0' && next <= '9';
        const std::size_t index = isDigit ? static_cast<std::size_t>(next - '0') : 0;
        Check(isDigit && index < args.size(), GLO_WHERE);
        text.replace(pos, 2, args[index]);
        used.set(index);
        // Searching past the inserted text keeps it from being scanned. For example, "%1-%0" with
        // {"a", "%0"} gives "%0-a".
        pos = text.find('%', pos + args[index].size());
    }
    Check(used.count() == args.size(), file, line);
    return text;
}

std::string StringReplace(const std::string& templ, const std::string& arg, const char* file,
                          int32_t line) {
    return StringReplace(templ, std::vector<std::string>{arg}, file, line);
}

}  // namespace glo
