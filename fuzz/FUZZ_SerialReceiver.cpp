// Arbitrary bytes through the serial receiver's decoder, in reads of varying size as a port
// would deliver them. Only bad blocks may be reported, and every frame must be one the
// framing can carry and must re-encode to a wire frame that decodes to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ios/IOS_Exception.h"
#include "ios/IOS_Framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ios::Receiver_t receiver(nullptr);
    ios::Transmitter_t transmitter(nullptr);
    // One receiver for every re-encoded frame: after a whole frame it must be ready for the next.
    ios::Receiver_t again(nullptr);
    std::span<const uint8_t> rest(data, size);
    while (!rest.empty()) {
        // The first byte of each read tells its length (1 to 256), like a port read.
        const size_t length = std::min<size_t>(rest.size() - 1, size_t{rest[0]} + 1);
        const auto chunk = rest.subspan(1, length);
        rest = rest.subspan(1 + length);
        try {
            receiver.feed(chunk);
        } catch (const ios::BadRcvBlock_t&) {
        }
        while (receiver.hasFrame()) {
            const iol::Frame_t frame = receiver.takeFrame();
            if (frame.id > 255 || frame.size() > ios::kMaxPayload) std::abort();
            again.feed(transmitter.encode(frame));
            if (!again.hasFrame()) std::abort();
            const iol::Frame_t copy = again.takeFrame();
            if (copy.id != frame.id || copy.bytes() != frame.bytes() || again.hasFrame()) std::abort();
        }
    }
    return 0;
}
