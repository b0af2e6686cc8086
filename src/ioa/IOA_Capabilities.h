// What the receivers that report no capability array support, by product and software version,
// and the units whose array leaves out the map region request although they answer it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "ioa/IOA_Packets.h"

namespace ioa {

struct CapabilityRow {
    uint16_t productId = 0;
    int32_t minVersion = 0;
    std::vector<ProtocolEntry> entries;  // the row's own entries, then the common suffix
};

class BuiltinCapabilityTable {
public:
    // Highest minimum version first, so the first row not above a unit's version is its row.
    using Versions = std::map<int32_t, CapabilityRow, std::greater<int32_t>>;

    // Parses the rows; built anew for every channel so that channels share nothing.
    BuiltinCapabilityTable();

    // The row with the highest minimum version not above the unit's version; null when the
    // product is unknown or older than every row.
    const CapabilityRow* lookup(uint16_t productId, int32_t softwareVersion) const;

    const std::map<uint16_t, Versions>& products() const { return products_; }

private:
    std::map<uint16_t, Versions> products_;
};

// Units, by software version (both bounds inclusive), that answer the region request without
// listing A900.
struct RegionInfoGap {
    uint16_t productId;
    int16_t lowestVersion;
    int16_t highestVersion;
};

std::span<const RegionInfoGap> RegionInfoGaps();
bool HasRegionInfoGap(uint16_t productId, int16_t softwareVersion);

}  // namespace ioa
