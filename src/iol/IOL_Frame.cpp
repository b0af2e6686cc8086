/*
 * Every constructor delegates to the id-only one, so each frame gets its own non-null, empty
 * payload before bytes are copied, moved or read in.
 */
#include "iol/IOL_Frame.h"

#include "iol/IOL_FrameStream.h"

namespace iol {

Frame_t::Frame_t(uint16_t frameId) : id(frameId), data(new Data_t) {}

Frame_t::Frame_t(uint16_t frameId, std::span<const uint8_t> payload) : Frame_t(frameId) {
    data->bytes.assign(payload.begin(), payload.end());
}

Frame_t::Frame_t(uint16_t frameId, std::vector<uint8_t>&& payload) : Frame_t(frameId) {
    data->bytes = std::move(payload);
}

Frame_t::Frame_t(uint16_t frameId, FrameStream_t& stream) : Frame_t(frameId) {
    // Sized first so one read fills the vector in place.
    data->bytes.resize(stream.remaining());
    stream.read(data->bytes.data(), data->bytes.size());
}

FrameStream_t::FrameStream_t(const Frame_t& frame)
    : bin::stringstream(std::string(frame.bytes().begin(), frame.bytes().end())) {}

}  // namespace iol
