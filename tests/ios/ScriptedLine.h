// The far end of a serial line played by the test, byte for byte: a pseudo-terminal whose slave
// side the program opens as its port. The test writes what the unit sends and reads what the
// program puts on the line, frame by frame. Frames are built and taken apart here, from the wire
// format alone, so that a fault in the program's own framing shows instead of cancelling out.
#pragma once

#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// One frame as it goes on the wire: DLE, id, size, data, checksum, DLE, ETX, with every 0x10
// between the first DLE and the closing pair doubled.
inline Bytes Wire(uint8_t id, const Bytes& payload) {
    Bytes out{0x10};
    uint8_t sum = 0;
    auto put = [&](uint8_t byte) {
        sum = static_cast<uint8_t>(sum + byte);
        out.push_back(byte);
        if (byte == 0x10) out.push_back(byte);
    };
    put(id);
    put(static_cast<uint8_t>(payload.size()));
    for (uint8_t byte : payload) put(byte);
    put(static_cast<uint8_t>(0u - sum));
    out.insert(out.end(), {0x10, 0x03});
    return out;
}

// What a receiver sends to acknowledge: its ACK carries the id in one byte or two; the program's
// carries two, little-endian.
inline Bytes Ack(uint8_t id) { return Wire(6, {id, 0}); }
inline Bytes Nak(uint8_t id) { return Wire(21, {id}); }

inline Bytes Le16(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }
inline Bytes Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A frame the program sent: its bytes as they came, and what they mean.
struct SeenFrame {
    Bytes raw;
    uint8_t id = 0;
    Bytes payload;
    bool sound = false;  // size byte and checksum agree with the data
};

inline std::ostream& operator<<(std::ostream& out, const SeenFrame& frame) {
    out << "id " << int(frame.id) << (frame.sound ? "" : " (unsound)") << ":";
    for (uint8_t byte : frame.raw) out << ' ' << std::hex << int(byte) << std::dec;
    return out;
}

class ScriptedLine {
public:
    ScriptedLine() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ == -1 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            ADD_FAILURE() << "pseudo-terminal: " << errno;
            return;
        }
        path_ = ::ptsname(master_);
        // Held open by the test too, so that the program closing its port does not hang up the line.
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw from the start, so nothing is echoed before the program has set the line up.
        termios2 t{};
        ::ioctl(slave_, TCGETS2, &t);
        t.c_iflag = 0;
        t.c_oflag = 0;
        t.c_lflag = 0;
        ::ioctl(slave_, TCSETS2, &t);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~ScriptedLine() {
        if (master_ != -1) ::close(master_);
        if (slave_ != -1) ::close(slave_);
    }
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    const std::string& path() const { return path_; }

    // The program's line rate, as its port is set now.
    uint32_t programRate() const {
        termios2 t{};
        ::ioctl(slave_, TCGETS2, &t);
        return t.c_ospeed;
    }

    // Puts bytes on the line in one write.
    void send(const Bytes& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n == -1 && (errno == EAGAIN || errno == EINTR)) {
                pollfd entry{master_, POLLOUT, 0};
                ::poll(&entry, 1, 1000);
            } else {
                ADD_FAILURE() << "write to the line: " << errno;
                return;
            }
        }
    }
    void send(std::initializer_list<Bytes> frames) const { send(Cat(frames)); }

    // Waits until the program's port holds `count` unread bytes: they then come in one read.
    bool waitQueued(size_t count, int timeoutMs = 5000) const {
        for (int waited = 0; waited < timeoutMs; ++waited) {
            int queued = 0;
            if (::ioctl(slave_, FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= count) return true;
            ::usleep(1000);
        }
        return false;
    }

    // The next frame the program sends, or nothing if none is complete within the time. Bytes
    // outside a frame are kept in `stray`.
    std::optional<SeenFrame> next(int timeoutMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (auto frame = cut()) return frame;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd entry{master_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) != 1) continue;
            uint8_t buffer[1024];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) pending_.insert(pending_.end(), buffer, buffer + n);
        }
    }

    // Asserts that the next frame is exactly these bytes.
    void expect(const Bytes& wire, const std::string& what, int timeoutMs = 5000) {
        const auto frame = next(timeoutMs);
        if (!frame) {
            ADD_FAILURE() << "expected " << what << ", the line stayed quiet";
            return;
        }
        EXPECT_EQ(frame->raw, wire) << "expected " << what << ", got " << *frame;
    }

    // Asserts that the program sends nothing for a while.
    void expectQuiet(int forMs, const std::string& when) {
        if (const auto frame = next(forMs)) ADD_FAILURE() << "nothing expected " << when << ", got " << *frame;
        EXPECT_TRUE(stray.empty()) << stray.size() << " stray bytes " << when;
    }

    Bytes stray;

private:
    // Takes the first complete frame out of what has been read.
    std::optional<SeenFrame> cut() {
        while (!pending_.empty() && pending_.front() != 0x10) {
            stray.push_back(pending_.front());
            pending_.pop_front();
        }
        Bytes body;
        for (size_t i = 1; i < pending_.size(); ++i) {
            if (pending_[i] != 0x10) {
                body.push_back(pending_[i]);
                continue;
            }
            if (i + 1 >= pending_.size()) return std::nullopt;
            if (pending_[i + 1] == 0x10) {
                body.push_back(0x10);
                ++i;
                continue;
            }
            if (pending_[i + 1] != 0x03) {
                ADD_FAILURE() << "DLE followed by " << int(pending_[i + 1]) << " inside a frame";
                body.push_back(pending_[i + 1]);
                ++i;
                continue;
            }
            SeenFrame frame;
            frame.raw.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i + 2));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i + 2));
            uint8_t sum = 0;
            for (uint8_t byte : body) sum = static_cast<uint8_t>(sum + byte);
            frame.sound = body.size() >= 3 && body[1] == body.size() - 3 && sum == 0;
            if (!body.empty()) frame.id = body[0];
            if (body.size() >= 3) frame.payload.assign(body.begin() + 2, body.end() - 1);
            return frame;
        }
        return std::nullopt;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::deque<uint8_t> pending_;
};

}  // namespace testing_support
