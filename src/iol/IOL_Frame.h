// The unit every link moves: a packet id and a payload shared between copies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "glo/GLO_SmartPtr.h"

namespace iol {

class FrameStream_t;

class Frame_t {
public:
    struct Data_t : glo::RefCounter_t {
        std::vector<uint8_t> bytes;
    };

    // An empty, non-null payload.
    explicit Frame_t(uint16_t frameId = 0);
    Frame_t(uint16_t frameId, std::span<const uint8_t> payload);
    Frame_t(uint16_t frameId, std::vector<uint8_t>&& payload);
    // Everything from the stream's read position to its end.
    Frame_t(uint16_t frameId, FrameStream_t& stream);

    std::size_t size() const { return data->bytes.size(); }
    const std::vector<uint8_t>& bytes() const { return data->bytes; }
    std::span<const uint8_t> payload() const { return data->bytes; }

    uint16_t id;
    glo::SmartPtr_t<Data_t> data;
};

}  // namespace iol
