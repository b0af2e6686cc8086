// The application-level connection to a receiver over one link. Making it performs the opening
// handshake: product data, the capabilities (reported, or from the built-in table), the long
// packet switch of the link, and the data request.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "glo/GLO_NonCopyable.h"
#include "ioa/IOA_Capabilities.h"
#include "ioa/IOA_Packets.h"
#include "iol/IOL_Link.h"

namespace ioa {

class Channel_t : glo::NonCopyable_t {
public:
    // How long a unit may take to follow its product data with its capability array.
    static constexpr uint32_t kCapabilityWait = 1000;

    // The link is not owned and must outlive the channel. Raises what the link raises for the
    // product data exchange, and iol::BadFrame_t for malformed product data.
    explicit Channel_t(iol::Link_t& link);
    virtual ~Channel_t() = default;

    // Whether the unit lists (tag, number), followed by one D entry from each set of
    // `requiredData`, in order. ioa::Exception_t when fewer D entries follow than sets are given.
    bool supports(char tag, uint16_t number, const std::vector<std::set<uint16_t>>& requiredData = {}) const;
    bool supportsUnitName() const { return supports('A', 601); }
    bool supportsRegionInfo() const { return supports('A', 900); }

    std::string requestUnitName();
    void requestRegionInfo(QuorlRgnInfo_t& info);

    // The unit's own name if it gives one; otherwise its description up to " Software",
    // followed by " (qualifier)" when a qualifier is given.
    std::string describeUnit(const std::string& qualifier);

    const ProductData_t& productData() const { return productData_; }
    const Protocols_t& protocols() const { return protocols_; }

private:
    iol::Link_t& link_;
    ProductData_t productData_;
    BuiltinCapabilityTable builtinTable_;
    Protocols_t protocols_;
};

}  // namespace ioa
