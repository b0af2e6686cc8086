#include "spo/SPO_Enumerate.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "win/WIN_Error.h"
#include "win/WIN_RegKey.h"

namespace spo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits or of other characters that starts at `at`.
std::string_view Run(std::string_view text, size_t at) {
    const bool digits = IsDigit(text[at]);
    size_t end = at;
    while (end < text.size() && IsDigit(text[end]) == digits) ++end;
    return text.substr(at, end - at);
}

// Compares two runs of digits by value, however long they are; negative, 0 or positive.
int CompareNumbers(std::string_view a, std::string_view b) {
    const auto significant = [](std::string_view run) {
        const size_t first = run.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : run.substr(first);
    };
    const std::string_view x = significant(a);
    const std::string_view y = significant(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (const int order = x.compare(y); order != 0) return order;
    // Equal values: fewer leading zeros first, so that the order stays strict.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
}

}  // namespace

bool PortNameLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::string_view x = Run(a, i);
        const std::string_view y = Run(b, j);
        const bool xDigits = IsDigit(x.front());
        const bool yDigits = IsDigit(y.front());
        if (xDigits != yDigits) return xDigits;
        if (xDigits) {
            if (const int order = CompareNumbers(x, y); order != 0) return order < 0;
        } else if (x != y) {
            // Where one run is the start of the other, the shorter stops at a digit or at the end,
            // both of which come first.
            return x < y;
        }
        i += x.size();
        j += y.size();
    }
    return a.size() - i < b.size() - j;
}

std::vector<std::string> EnumeratePorts() { return EnumeratePorts(win::RegKey_t::LocalMachine()); }

std::vector<std::string> EnumeratePorts(const win::RegKey_t& machine) {
    std::vector<std::string> ports;
    glo::Optional_t<win::RegKey_t> map;
    try {
        map = win::RegKey_t(machine, win::kSerialDeviceMapKey);
    } catch (const win::RegError_t& e) {
        if (e.errorCode == ENOENT) return ports;  // a machine without ports
        throw;
    }
    for (uint32_t index = 0; index < map->valueCount(); ++index) {
        // A port that went away since the key was opened is simply not listed.
        try {
            const win::ConstRegValue_t<std::string> value(*map, map->valueName(index));
            if (value.present()) ports.push_back(*value.value());
        } catch (const win::RegError_t&) {
        }
    }
    // The directory's order is no order a person can follow.
    std::stable_sort(ports.begin(), ports.end(), PortNameLess);
    return ports;
}

}  // namespace spo
