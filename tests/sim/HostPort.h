// The program's end of a simulated serial line, as small as the tests need: opens the slave side
// of a pseudo-terminal as a raw port and frames, stuffs and decodes with its own few lines,
// written from the wire format, sharing nothing with the simulator.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

using Bytes = std::vector<uint8_t>;

// One decoded block as next() hands it over; when valid is false only block is filled, id stays 0
// and payload stays empty.
struct Frame {
    bool valid = true;  // false: a closed block whose size or checksum is wrong
    uint8_t id = 0;
    Bytes payload;
    Bytes block;  // unstuffed: id, size, data, checksum
};

// Builds a wire frame: DLE, then id, size byte, payload and checksum with every DLE among them
// doubled, then DLE ETX. The default checksum is minus the byte sum, so the whole block sums to 0
// modulo 256; passing one lets a test send a wrong checksum. Example: id 1, payload {0x10} gives
// body 01 01 10 EE (the sum 0x12 negated is 0xEE) and wire 10 01 01 10 10 EE 10 03.
inline Bytes Stuffed(uint8_t id, const Bytes& payload, std::optional<uint8_t> checksum = std::nullopt) {
    // The size is cast to one byte, so a payload longer than 255 bytes wraps here.
    Bytes body{id, static_cast<uint8_t>(payload.size())};
    body.insert(body.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    body.push_back(checksum.value_or(static_cast<uint8_t>(-sum)));
    Bytes wire{0x10};
    for (uint8_t b : body) {
        wire.push_back(b);
        if (b == 0x10) wire.push_back(0x10);
    }
    wire.push_back(0x10);
    wire.push_back(0x03);
    return wire;
}

// U16 and U32 write least significant byte first, the order Le reads back.
inline Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes U32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// Reads width bytes starting at at, least significant first; at() throws std::out_of_range if the
// buffer is too short.
inline uint32_t Le(const Bytes& b, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint32_t{b.at(at + i)} << (8 * i);
    return v;
}

class Port {
public:
    explicit Port(const std::string& path, speed_t speed = B9600) {
        // Non-blocking, so read in next() never waits; poll does the waiting.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        setSpeed(speed);
    }
    ~Port() {
        if (fd_ >= 0) ::close(fd_);
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    void setSpeed(speed_t speed) {
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        // CLOCAL ignores the modem control lines and CREAD turns on the receiver, which cfmakeraw
        // leaves as they were.
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetspeed(&t, speed);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr");
    }

    void raw(const Bytes& bytes) {
        size_t at = 0;
        // Loops until every byte is out; a write that returns zero or less is simply tried again.
        while (at < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (n > 0) at += static_cast<size_t>(n);
        }
    }
    void send(uint8_t id, const Bytes& payload = {}) { raw(Stuffed(id, payload)); }
    // An acknowledgement is frame 6 whose payload is the acknowledged id followed by 0.
    void ack(uint8_t id) { send(6, {id, 0}); }

    // The next frame or bad block, or nothing within the time.
    std::optional<Frame> next(int timeoutMs) {
        // One deadline for the whole wait; each poll gets only the time still left.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (frames_.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // A poll that times out or fails loops back to the deadline check, which ends the
            // wait.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            uint8_t buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // A read returning -1 or 0 feeds nothing.
            for (ssize_t i = 0; i < n; ++i) feed(buffer[i]);
        }
        Frame f = std::move(frames_.front());
        frames_.pop_front();
        return f;
    }

    // The next valid data frame, acknowledged; ACKs, NAKs and bad blocks on the way are skipped.
    std::optional<Frame> data(int timeoutMs, bool acknowledge = true) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            // A negative remainder is clamped to 0, so next still returns a frame already queued
            // but waits for nothing more.
            auto f = next(static_cast<int>(std::max<long long>(left, 0)));
            if (!f) return std::nullopt;
            // 6 is an ACK and 21 a NAK.
            if (!f->valid || f->id == 6 || f->id == 21) continue;
            if (acknowledge) ack(f->id);
            return f;
        }
    }

    // Sends a data frame until the simulator acknowledges it; data frames seen meanwhile are
    // kept for data().
    bool sendAcknowledged(uint8_t id, const Bytes& payload, int timeoutMs = 2000, int tries = 3) {
        for (int t = 0; t < tries; ++t) {
            send(id, payload);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            std::deque<Frame> others;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count();
                auto f = next(static_cast<int>(std::max<long long>(left, 0)));
                if (!f) break;
                // Only a valid ACK whose first payload byte is this frame's id counts.
                if (f->valid && f->id == 6 && !f->payload.empty() && f->payload[0] == id) {
                    // Data frames taken meanwhile go back in front of frames_ in arrival order, so
                    // data() sees them before anything later.
                    frames_.insert(frames_.begin(), others.begin(), others.end());
                    return true;
                }
                // NAKs, bad blocks and ACKs for other ids are dropped.
                if (f->valid && f->id != 6 && f->id != 21) others.push_back(std::move(*f));
            }
            // On timeout the kept frames are restored and the frame is sent again, up to tries
            // times.
            frames_.insert(frames_.begin(), others.begin(), others.end());
        }
        return false;
    }

    int fd() const { return fd_; }

private:
    // Undoes the stuffing byte by byte: 0 waits for DLE, 1 has seen it, 2 collects a block, 3 has
    // seen DLE inside a block. state_ persists across reads, so a frame split over several reads
    // is still put together.
    void feed(uint8_t b) {
        switch (state_) {
        case 0:  // between frames
            if (b == 0x10) state_ = 1;
            break;
        case 1:  // DLE seen
            // DLE DLE or DLE ETX between frames starts no block.
            if (b == 0x10 || b == 0x03) {
                state_ = 0;
            } else {
                block_ = {b};
                state_ = 2;
            }
            break;
        case 2:  // in a block
            if (b == 0x10) {
                state_ = 3;
            } else {
                block_.push_back(b);
            }
            break;
        case 3:  // DLE in a block
            if (b == 0x10) {
                block_.push_back(b);
                state_ = 2;
            } else {
                // DLE ETX closes the block; DLE followed by anything else drops it without a
                // Frame.
                state_ = 0;
                if (b == 0x03) close();
            }
            break;
        }
    }
    void close() {
        Frame f;
        f.block = block_;
        unsigned sum = 0;
        for (uint8_t x : block_) sum += x;
        // The size byte must equal the length less id, size and checksum, and all bytes must sum
        // to 0 modulo 256. Example: block 01 01 10 EE has length 4, size 1, sum 0x100, so it is
        // valid with payload {0x10}.
        f.valid = block_.size() >= 3 && block_[1] == block_.size() - 3 && (sum & 0xFF) == 0;
        if (f.valid) {
            f.id = block_[0];
            f.payload.assign(block_.begin() + 2, block_.end() - 1);
        }
        frames_.push_back(std::move(f));
    }

    int fd_ = -1;
    int state_ = 0;
    Bytes block_;
    std::deque<Frame> frames_;
};

}  // namespace host
