/*
 * Opens a conversation with a unit over a link and settles its capability entries before anything
 * else. The constructor reads the product data and waits briefly for a reported list, using the
 * built-in table if none arrives. It then adds the entries the unit needs, sets the link's packet
 * size when the link allows it, and only then sends the data request. supports and describeUnit
 * read the settled result.
 */
#include "ioa/IOA_Channel.h"

#include <algorithm>

#include "glo/GLO_Exception.h"
#include "ioa/IOA_Exception.h"
#include "iol/IOL_Exception.h"
#include "iol/IOL_LongPackets.h"

namespace ioa {
namespace {

constexpr uint16_t kRegionInfoCommand = 63;

bool Lists(const Protocols_t& protocols, ProtocolEntry wanted) {
    return std::find(protocols.entries.begin(), protocols.entries.end(), wanted) != protocols.entries.end();
}

}  // namespace

Channel_t::Channel_t(iol::Link_t& link) : link_(link) {
    link_.sendPacket(ProductRqst_t(), link_.defaultTimeout);
    link_.receivePacket(productData_, link_.defaultTimeout);

    Protocols_t reported;
    try {
        // Only a timeout counts as no report; any other failure leaves the constructor.
        link_.receivePacket(reported, kCapabilityWait);
    } catch (const iol::Timeout_t&) {
        // Older units report nothing; the built-in table speaks for them.
    }
    if (!reported.entries.empty()) {
        protocols_ = reported;
        if (!Lists(protocols_, {'A', 1})) protocols_.entries.push_back({'A', 1});
    } else if (const CapabilityRow* row = builtinTable_.lookup(productData_.productId, productData_.softwareVersion)) {
        protocols_.entries = row->entries;
    }
    if (HasRegionInfoGap(productData_.productId, productData_.softwareVersion) && !Lists(protocols_, {'A', 900})) {
        protocols_.entries.push_back({'A', 900});
    }

    // Only long-packet links are switched, on or off depending on whether the entries list T1.
    if (auto* limited = dynamic_cast<iol::LongPackets_t*>(&link_)) {
        limited->enableLongPackets(Lists(protocols_, {'T', 1}));
    }

    link_.sendPacket(DataRqst_t(), link_.defaultTimeout);
}

// Each set in requiredData must hold the number of the next entry after the match, in order, and
// those entries must be D entries. With entries A100 D100 A200, asking for A100 with {{100, 101}}
// gives true, while {{100}, {5}} reaches A200 and throws.
bool Channel_t::supports(char tag, uint16_t number, const std::vector<std::set<uint16_t>>& requiredData) const {
    const auto& entries = protocols_.entries;
    auto at = std::find(entries.begin(), entries.end(), ProtocolEntry{tag, number});
    if (at == entries.end()) return false;
    for (const auto& accepted : requiredData) {
        ++at;
        if (at == entries.end() || at->tag != 'D') throw Exception_t("IOA_Protocols", 174);
        if (accepted.count(at->number) == 0) return false;
    }
    return true;
}

std::string Channel_t::requestUnitName() {
    link_.sendPacket(GenericPacket_t(kUnitNameRqstId), link_.defaultTimeout);
    UnitNamePacket_t reply;
    link_.receivePacket(reply, link_.defaultTimeout);
    return reply.name;
}

void Channel_t::requestRegionInfo(QuorlRgnInfo_t& info) {
    link_.sendPacket(Command_t(kRegionInfoCommand), link_.defaultTimeout);
    link_.receivePacket(info, link_.defaultTimeout);
}

std::string Channel_t::describeUnit(const std::string& qualifier) {
    if (supportsUnitName()) {
        std::string name;
        try {
            name = requestUnitName();
        } catch (const glo::Terminate_t&) {
            throw;  // a cancel is not a missing name
        } catch (const glo::Exception_t&) {
            // Any failure of the request leaves the description to name the unit.
        }
        if (!name.empty()) return name;
    }
    if (productData_.descriptions.empty()) throw glo::CommunicationsError_t("IOA_Channel", 556);
    std::string text = productData_.descriptions.front();
    // Cuts the description at " Software": "Unit 12 Software 3.00" with the qualifier "USB"
    // becomes "Unit 12 (USB)".
    if (const auto cut = text.find(" Software"); cut != std::string::npos) text.resize(cut);
    if (!qualifier.empty()) text += " (" + qualifier + ")";
    return text;
}

}  // namespace ioa
