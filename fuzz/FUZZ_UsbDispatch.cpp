// Arbitrary USB packets through the link's dispatch, as a reader would hand them over. Each
// packet is a two-byte little-endian length and that many bytes. Only the link's own error may
// be raised, and only whole application packets of the session may be queued.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "iou/IOU_UsbLink.h"

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Link = iou::UsbLink_t;
    Link::Inbox_t inbox;
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 2) {
        const size_t length = std::min<size_t>(rest.size() - 2, size_t{rest[0]} | size_t{rest[1]} << 8);
        const auto bytes = rest.subspan(2, length);
        rest = rest.subspan(2 + length);
        // Grown as a reader grows it: in interrupt-sized steps.
        Link::Packet packet(new Link::RawBytes_t(64));
        packet->append(bytes);
        if (packet->length() != bytes.size()) std::abort();
        const bool sessionBefore = inbox.sessionStarted();
        const std::size_t queuedBefore = inbox.queued();
        try {
            Link::Dispatch(inbox, std::move(packet));
        } catch (const iou::Exception_t&) {
            // A reader records the error and stops reading.
            break;
        }
        if (inbox.queued() != queuedBefore) {
            if (!sessionBefore || inbox.queued() != queuedBefore + 1 || bytes[0] != iou::kApplicationType) std::abort();
            const Link::Packet queued = inbox.takeOldest();
            const auto kept = queued->bytes();
            if (kept.size() != bytes.size() || Le32(&kept[8]) != kept.size() - iou::kHeaderSize) std::abort();
        }
    }
    return 0;
}
