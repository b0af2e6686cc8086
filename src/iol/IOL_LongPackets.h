// A link whose frames have a size limit that the receiver may let it exceed. The channel learns
// from the receiver's capabilities whether it can, without knowing which kind of link it holds.
#pragma once

namespace iol {

class LongPackets_t {
public:
    virtual ~LongPackets_t() = default;
    virtual void enableLongPackets(bool enable) = 0;

protected:
    LongPackets_t() = default;
    LongPackets_t(const LongPackets_t&) = default;
    LongPackets_t& operator=(const LongPackets_t&) = default;
};

}  // namespace iol
