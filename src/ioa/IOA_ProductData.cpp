/*
 * Decodes and encodes the product data: a 16-bit product id, a signed 16-bit software version,
 * then zero-terminated description strings until the payload ends.
 */
#include "ioa/IOA_Coding.h"
#include "ioa/IOA_Packets.h"

namespace ioa {
namespace {
constexpr const char* kModule = "IOA_ProductData";
}

void ProductData_t::fromFrame(const iol::Frame_t& frame) {
    coding::CheckId(frame, kId, kModule, 99);
    iol::FrameStream_t stream(frame);
    uint16_t id = 0;
    int16_t version = 0;
    stream >> id >> version;
    coding::CheckRead(stream, frame, kModule, 106);
    // Set only after both reads pass their check; a frame shorter than those two fields raises and
    // leaves them untouched.
    productId = id;
    softwareVersion = version;
    // A last description without its zero byte is cut off: dropped, not an error.
    std::string description;
    while (stream.remaining() > 0 && stream.readString(description)) descriptions.push_back(description);
}

iol::Frame_t ProductData_t::toFrame() const {
    iol::FrameStream_t stream;
    stream << productId << softwareVersion;
    for (const auto& description : descriptions) stream.writeString(description);
    return coding::Finish(kId, stream, kModule, 139);
}

}  // namespace ioa
