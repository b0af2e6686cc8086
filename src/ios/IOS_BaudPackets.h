// The two packets of a baud-rate change.
#pragma once

#include <cstdint>

#include "iol/IOL_Packet.h"

namespace ios {

class BaudRqst_t : public iol::Packet_t {
public:
    static constexpr uint16_t kId = 48;
    explicit BaudRqst_t(uint32_t requested = 0) : rate(requested) {}
    uint16_t packetId() const override { return kId; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;
    uint32_t rate;
};

class BaudAcpt_t : public iol::Packet_t {
public:
    static constexpr uint16_t kId = 49;
    explicit BaudAcpt_t(uint32_t accepted = 0) : rate(accepted) {}
    uint16_t packetId() const override { return kId; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;
    uint32_t rate;
};

}  // namespace ios
