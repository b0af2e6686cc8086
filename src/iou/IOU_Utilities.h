// The receivers attached by USB: each opened briefly, asked for its product data, and listed
// under its unit ID.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ioa/IOA_Packets.h"

namespace iou {

struct UnitRecord {
    std::string devicePath;
    std::string displayName;
    ioa::Protocols_t protocols;
    ioa::ProductData_t productData;
};

// Ascending by unit ID; a later unit with the same ID replaces an earlier one.
using UnitList = std::map<uint32_t, UnitRecord>;

// Every attached unit. A unit that cannot be opened or does not answer is left out;
// iou::FutureApi_t from any unit ends the whole enumeration. A system device list that cannot
// be read raises win::Error_t with the system's error code.
UnitList EnumerateUnits();
// The same over the given device paths, in that order.
UnitList EnumerateUnits(const std::vector<std::string>& devicePaths);

}  // namespace iou
