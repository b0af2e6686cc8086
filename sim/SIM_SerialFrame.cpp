/*
 * Builds and parses the receiver's serial frames. EncodeFrame writes a DLE, then the id, size,
 * payload and checksum with every DLE among them doubled, then DLE ETX. FrameDecoder::feed undoes
 * this one byte at a time, keeping its state and partial block between calls, and checks size and
 * checksum once DLE ETX closes a block. The Put helpers and PayloadReader write and read the
 * little-endian fields that payloads carry.
 */
#include "SIM_SerialFrame.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

// Doubling a DLE inside the frame body lets the decoder tell a data byte from the DLE that opens
// or closes a frame.
void PutStuffed(std::vector<uint8_t>& out, uint8_t byte) {
    out.push_back(byte);
    if (byte == kDle) out.push_back(kDle);
}

}  // namespace

// Example: id 10 with payload 20 00 gives 10 + 2 + 32 + 0 = 44, so the checksum is 256 - 44 = 212
// (0xD4), and the block then sums to 0 modulo 256, which is what feed tests.
uint8_t FrameChecksum(uint8_t id, std::span<const uint8_t> payload) {
    uint8_t sum = static_cast<uint8_t>(id + payload.size());
    for (const uint8_t byte : payload) sum = static_cast<uint8_t>(sum + byte);
    return static_cast<uint8_t>(0u - sum);
}

std::vector<uint8_t> EncodeFrame(uint8_t id, std::span<const uint8_t> payload, std::optional<uint8_t> checksum) {
    if (payload.size() > 255) throw std::length_error("serial frame payload above 255 bytes");
    std::vector<uint8_t> out;
    // Worst case: every body byte is a DLE, so id, size, n payload bytes and checksum take 2n + 6
    // bytes, plus the opening DLE and the closing DLE ETX.
    out.reserve(2 * payload.size() + 9);
    out.push_back(kDle);
    PutStuffed(out, id);
    PutStuffed(out, static_cast<uint8_t>(payload.size()));
    for (const uint8_t byte : payload) PutStuffed(out, byte);
    PutStuffed(out, checksum.value_or(FrameChecksum(id, payload)));
    out.push_back(kDle);
    out.push_back(kEtx);
    return out;
}

std::optional<FrameDecoder::Block> FrameDecoder::feed(uint8_t byte) {
    switch (state_) {
    case State::Hunting:
        if (byte == kDle) state_ = State::StartSeen;
        return std::nullopt;
    case State::StartSeen:
        // DLE DLE or DLE ETX right after a DLE means the stream was joined mid-frame or at a
        // frame's end, so no block starts here.
        if (byte == kDle || byte == kEtx) {
            state_ = State::Hunting;
        } else {
            block_.assign(1, byte);
            state_ = State::InBlock;
        }
        return std::nullopt;
    case State::InBlock:
        if (byte == kDle) {
            state_ = State::DleInBlock;
        } else {
            block_.push_back(byte);
        }
        return std::nullopt;
    case State::DleInBlock:
        if (byte == kDle) {
            block_.push_back(kDle);
            state_ = State::InBlock;
            return std::nullopt;
        }
        state_ = State::Hunting;
        if (byte != kEtx) return std::nullopt;  // broken frame: dropped, the sender repeats it
        break;
    }

    Block block;
    block.raw = std::move(block_);
    // A moved-from vector is left valid but unspecified, so it is cleared before the next block
    // collects into it.
    block_.clear();
    uint8_t sum = 0;
    for (const uint8_t value : block.raw) sum = static_cast<uint8_t>(sum + value);
    // 3 to 258 bytes covers id, size, checksum and 0 to 255 data bytes, and raw[1] must equal the
    // data length; the checksum makes the whole block sum to 0.
    block.valid = block.raw.size() >= 3 && block.raw.size() <= 258 && block.raw[1] == block.raw.size() - 3 && sum == 0;
    if (block.valid) {
        block.frame.id = block.raw[0];
        block.frame.payload.assign(block.raw.begin() + 2, block.raw.end() - 1);
    }
    return block;
}

void FrameDecoder::reset() {
    state_ = State::Hunting;
    block_.clear();
}

void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

std::optional<uint32_t> PayloadReader::take(std::size_t width) {
    if (remaining() < width) {
        // Moving to the end makes every later read fail too, so one check after several reads is
        // enough.
        at_ = bytes_.size();
        return std::nullopt;
    }
    uint32_t value = 0;
    // Example: bytes 78 56 34 12 read with width 4 give 0x12345678.
    for (std::size_t i = 0; i < width; ++i) value |= uint32_t{bytes_[at_ + i]} << (8 * i);
    at_ += width;
    return value;
}

std::optional<uint8_t> PayloadReader::u8() {
    const auto value = take(1);
    return value ? std::optional<uint8_t>(static_cast<uint8_t>(*value)) : std::nullopt;
}

std::optional<uint16_t> PayloadReader::u16() {
    const auto value = take(2);
    return value ? std::optional<uint16_t>(static_cast<uint16_t>(*value)) : std::nullopt;
}

std::optional<uint32_t> PayloadReader::u32() { return take(4); }

std::string DescribeFrame(uint8_t id, std::span<const uint8_t> payload) {
    std::string text = "id " + std::to_string(id) + " [";
    const std::size_t shown = payload.size() > 12 ? 12 : payload.size();
    for (std::size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", payload[i]);
        if (i) text += ' ';
        text += hex;
    }
    if (shown < payload.size()) text += " ... " + std::to_string(payload.size()) + " bytes";
    return text + "]";
}

}  // namespace sim
