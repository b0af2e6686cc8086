#include "spo/SPO_Enumerate.h"

#include <cerrno>

#include "win/WIN_Error.h"
#include "win/WIN_RegKey.h"

namespace spo {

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
    return ports;
}

}  // namespace spo
