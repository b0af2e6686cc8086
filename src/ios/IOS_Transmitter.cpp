/*
 * Encodes a frame into one serial block and writes it: DLE, then id, length, payload and checksum
 * with each DLE among them doubled, then DLE ETX.
 */
#include "glo/GLO_Exception.h"
#include "ios/IOS_Framing.h"
#include "spo/SPO_SerialPort.h"

namespace ios {

Transmitter_t::Transmitter_t(spo::SerialPort_t* port) : port_(port) { buffer_.reserve(512); }

void Transmitter_t::put(uint8_t byte) {
    sum_ += byte;
    buffer_.push_back(byte);
    if (byte == kDle) buffer_.push_back(kDle);
}

std::span<const uint8_t> Transmitter_t::encode(const iol::Frame_t& frame) {
    if (frame.size() > kMaxPayload) throw glo::OutOfRange_t(GLO_WHERE);
    if (frame.id > 255) throw glo::OutOfRange_t(GLO_WHERE);
    buffer_.clear();
    sum_ = 0;
    buffer_.push_back(kDle);
    put(static_cast<uint8_t>(frame.id));
    put(static_cast<uint8_t>(frame.size()));
    for (uint8_t byte : frame.payload()) put(byte);
    // Makes id, length, payload and checksum sum to zero modulo 256: id 5, length 2 and payload 1,
    // 2 sum to 10, so the checksum is 246.
    put(static_cast<uint8_t>(0u - sum_));
    buffer_.push_back(kDle);
    buffer_.push_back(kEtx);
    return buffer_;
}

void Transmitter_t::transmit(const iol::Frame_t& frame, int cancelEvent) {
    const auto wire = encode(frame);
    if (!port_->write(wire.data(), wire.size(), cancelEvent)) throw glo::Terminate_t(GLO_WHERE);
}

}  // namespace ios
