// Facts about this machine for error reports.
#pragma once

#include <cstdint>
#include <string>

namespace win {

struct SystemFacts {
    std::string systemName;     // e.g. "Linux"
    std::string release;        // kernel release
    std::string version;        // kernel build text
    std::string architecture;   // e.g. "x86_64"
    std::string processor;      // the processor's model name, when the system tells it
    uint64_t totalMemoryBytes = 0;
};

// Read once and kept; what cannot be read stays empty or 0.
const SystemFacts& System();

}  // namespace win
