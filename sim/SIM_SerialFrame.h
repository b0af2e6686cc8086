// The simulated receiver's own serial framing: DLE-framed, byte-stuffed, checksummed frames,
// the decoder that finds them in a byte stream, and little-endian payload coding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAckId = 6;
constexpr uint8_t kNakId = 21;

struct WireFrame {
    uint8_t id = 0;
    std::vector<uint8_t> payload;

    friend bool operator==(const WireFrame&, const WireFrame&) = default;
};

// The byte that makes id + size + payload + checksum sum to 0 modulo 256.
uint8_t FrameChecksum(uint8_t id, std::span<const uint8_t> payload);

// The frame as it goes on the wire. A checksum given here replaces the right one (a corrupted
// frame). Throws std::length_error for a payload above 255 bytes.
std::vector<uint8_t> EncodeFrame(uint8_t id, std::span<const uint8_t> payload,
                                 std::optional<uint8_t> checksum = std::nullopt);

// Finds frames in a byte stream, one byte at a time; the state persists between calls.
class FrameDecoder {
public:
    struct Block {
        bool valid = false;
        WireFrame frame;           // valid blocks only
        std::vector<uint8_t> raw;  // the unstuffed block: id, size, data, checksum
    };

    // A block when this byte closed one (valid or not).
    std::optional<Block> feed(uint8_t byte);
    void reset();
    // Outside any frame: the next DLE starts one.
    bool hunting() const { return state_ == State::Hunting; }

private:
    enum class State { Hunting, StartSeen, InBlock, DleInBlock };
    State state_ = State::Hunting;
    std::vector<uint8_t> block_;
};

// Little-endian payload coding.
void PutU8(std::vector<uint8_t>& out, uint8_t value);
void PutU16(std::vector<uint8_t>& out, uint16_t value);
void PutU32(std::vector<uint8_t>& out, uint32_t value);

class PayloadReader {
public:
    explicit PayloadReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Nothing once a read has run past the end.
    std::optional<uint8_t> u8();
    std::optional<uint16_t> u16();
    std::optional<uint32_t> u32();
    std::size_t remaining() const { return bytes_.size() - at_; }
    std::span<const uint8_t> rest() const { return bytes_.subspan(at_); }

private:
    std::optional<uint32_t> take(std::size_t width);
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

// "id 10 [20 00]": for logs.
std::string DescribeFrame(uint8_t id, std::span<const uint8_t> payload);

}  // namespace sim
