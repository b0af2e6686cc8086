// The two packets of a baud-rate change: a rate asked for, a rate agreed.
#pragma once

#include <cstdint>

#include "iol/IOL_Packet.h"

namespace ios {

// Both carry one rate, 32 bits; each raises under its own module name.
class RatePacket_t : public iol::Packet_t {
public:
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;
    uint32_t rate;

protected:
    RatePacket_t(uint32_t initialRate, const char* moduleName) : rate(initialRate), module_(moduleName) {}

private:
    const char* module_;
};

class BaudRqst_t : public RatePacket_t {
public:
    static constexpr uint16_t kId = 48;
    explicit BaudRqst_t(uint32_t requested = 0) : RatePacket_t(requested, "IOS_BaudRqst") {}
    uint16_t packetId() const override { return kId; }
};

class BaudAcpt_t : public RatePacket_t {
public:
    static constexpr uint16_t kId = 49;
    explicit BaudAcpt_t(uint32_t accepted = 0) : RatePacket_t(accepted, "IOS_BaudAcpt") {}
    uint16_t packetId() const override { return kId; }
};

}  // namespace ios
