// The serial wire frame: DLE, id, size, data, checksum, DLE, ETX, with every 0x10 among id,
// size, data and checksum sent twice. The transmitter encodes one frame per write; the
// receiver decodes the incoming bytes into a queue of frames.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "iol/IOL_Frame.h"

namespace spo {
class SerialPort_t;
}

namespace ios {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEtx = 0x03;
constexpr uint16_t kAckId = 6;
constexpr uint16_t kNakId = 21;
constexpr std::size_t kMaxPayload = 255;
constexpr std::size_t kMaxWireFrame = 2 * 258 + 3;

// A copy of the frame that the serial framing can carry: id below 256, payload below 256 bytes
// (checked).
iol::Frame_t LowLevelFrame(const iol::Frame_t& frame);

class Transmitter_t {
public:
    explicit Transmitter_t(spo::SerialPort_t* port);
    // Encodes the frame into the reused buffer; glo::OutOfRange_t beyond the framing's limits.
    std::span<const uint8_t> encode(const iol::Frame_t& frame);
    // Encodes and writes the frame in one write; glo::Terminate_t when the cancel event ends
    // the wait for a line that does not take it.
    void transmit(const iol::Frame_t& frame, int cancelEvent);

private:
    void put(uint8_t byte);

    spo::SerialPort_t* port_;
    uint32_t sum_ = 0;
    std::vector<uint8_t> buffer_;
};

// One collected block: id, size, data and checksum, unstuffed.
class RcvBlock_t {
public:
    RcvBlock_t() { bytes_.reserve(258); }
    void clear();
    void append(uint8_t byte);
    // Checks length, size byte and checksum (once); ios::BadRcvBlock_t when they fail.
    void validate();
    // The frame of a validated block.
    iol::Frame_t frame() const;
    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    bool validated_ = false;
};

class Receiver_t {
public:
    enum State { Hunting = 0, StartSeen = 1, InBlock = 2, DleInBlock = 3 };

    explicit Receiver_t(spo::SerialPort_t* port) : port_(port) {}

    // The oldest decoded frame, reading the port until there is one. iol::Timeout_t when the
    // port stays silent, glo::Terminate_t on cancel, ios::BadRcvBlock_t for a bad block (the
    // rest of that read is dropped).
    void nextFrame(iol::Frame_t& frame, uint32_t timeout, int cancelEvent);

    // Decodes bytes as if read from the port.
    void feed(std::span<const uint8_t> bytes);
    bool hasFrame() const { return !queue_.empty(); }
    iol::Frame_t takeFrame();
    State state() const { return state_; }

private:
    spo::SerialPort_t* port_;
    State state_ = Hunting;
    RcvBlock_t block_;
    std::deque<iol::Frame_t> queue_;
};

}  // namespace ios
