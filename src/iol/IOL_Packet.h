#pragma once

#include <cstdint>

#include "iol/IOL_Frame.h"

namespace iol {

// A typed packet: knows its id and how its fields travel in a frame.
class Packet_t {
public:
    virtual ~Packet_t() = default;
    virtual uint16_t packetId() const = 0;
    // Fills the fields from a received frame; iol::BadFrame_t when the payload is too short.
    virtual void fromFrame(const Frame_t& frame) = 0;
    virtual Frame_t toFrame() const = 0;

protected:
    Packet_t() = default;
    Packet_t(const Packet_t&) = default;
    Packet_t& operator=(const Packet_t&) = default;
};

}  // namespace iol
