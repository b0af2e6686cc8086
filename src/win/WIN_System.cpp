/*
 * Gathers the machine's facts once, on the first call, from uname, the first "model name" line of
 * /proc/cpuinfo and sysinfo; each source that fails leaves its fields at their defaults.
 */
#include "win/WIN_System.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <fstream>

namespace win {

const SystemFacts& System() {
    static const SystemFacts facts = [] {
        SystemFacts f;
        struct utsname names {};
        if (::uname(&names) == 0) {
            f.systemName = names.sysname;
            f.release = names.release;
            f.version = names.version;
            f.architecture = names.machine;
        }
        std::ifstream cpuinfo("/proc/cpuinfo");
        for (std::string line; std::getline(cpuinfo, line);) {
            if (line.rfind("model name", 0) != 0) continue;
            const auto colon = line.find(':');
            if (colon != std::string::npos) f.processor = line.substr(line.find_first_not_of(" \t", colon + 1));
            break;
        }
        struct sysinfo info {};
        // totalram counts units of mem_unit bytes; widening to 64 bits before multiplying keeps
        // the product from overflowing.
        if (::sysinfo(&info) == 0) f.totalMemoryBytes = uint64_t{info.totalram} * info.mem_unit;
        return f;
    }();
    return facts;
}

}  // namespace win
