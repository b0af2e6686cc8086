// Arbitrary frames decoded as every application packet: a short or malformed payload may only
// raise iol::BadFrame_t, and whatever decodes must encode and decode to the same frame.
// Input: one byte choosing the packet class, then the payload.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ioa/IOA_Packets.h"
#include "iol/IOL_Exception.h"

namespace {

std::unique_ptr<iol::Packet_t> Make(uint8_t choice) {
    switch (choice % 8) {
    case 0: return std::make_unique<ioa::Command_t>();
    case 1: return std::make_unique<ioa::GenericPacket_t>(ioa::kScreenDataId);
    case 2: return std::make_unique<ioa::ProductRqst_t>();
    case 3: return std::make_unique<ioa::ProductData_t>();
    case 4: return std::make_unique<ioa::Protocols_t>();
    case 5: return std::make_unique<ioa::UnitNamePacket_t>();
    case 6: return std::make_unique<ioa::DataRqst_t>();
    default: return std::make_unique<ioa::QuorlRgnInfo_t>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto packet = Make(data[0]);
    const iol::Frame_t frame(packet->packetId(), std::vector<uint8_t>(data + 1, data + size));
    try {
        packet->fromFrame(frame);
    } catch (const iol::BadFrame_t&) {
        return 0;
    }
    const iol::Frame_t encoded = packet->toFrame();
    auto again = Make(data[0]);
    again->fromFrame(encoded);
    if (again->toFrame().bytes() != encoded.bytes()) std::abort();
    return 0;
}
