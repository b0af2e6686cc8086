// Unformatted binary streams: raw bytes through a string buffer, never any text formatting.
// Integers travel little-endian in their own width; strings end in a zero byte.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <sstream>
#include <string>
#include <type_traits>

namespace bin {

template <class Char, class Traits = std::char_traits<Char>>
class basic_istream : virtual public std::basic_ios<Char, Traits> {
public:
    // Takes the next count bytes; if fewer remain, sets eof and fail and leaves the target alone.
    basic_istream& read(void* target, std::size_t count) {
        if (!this->good()) {
            this->setstate(std::ios::failbit);
            return *this;
        }
        auto* buffer = this->rdbuf();
        if (count == 0) return *this;
        // in_avail() may count too few bytes, never too many; the exact count costs three seeks,
        // too many to pay for every byte of a long payload read a byte at a time.
        if (!buffer || (buffer->in_avail() < static_cast<std::streamsize>(count) && remaining() < count)) {
            this->setstate(std::ios::eofbit | std::ios::failbit);
            return *this;
        }
        buffer->sgetn(static_cast<Char*>(target), static_cast<std::streamsize>(count));
        return *this;
    }

    basic_istream& readByte(uint8_t& byte) { return read(&byte, 1); }

    // Empties the target and appends bytes up to a zero byte, which is taken but not kept.
    // Without a zero byte before the end: fail, and the bytes taken so far stay in the target.
    basic_istream& readString(std::string& target) {
        target.clear();
        for (;;) {
            uint8_t byte = 0;
            if (!readByte(byte)) return *this;
            if (byte == 0) return *this;
            target.push_back(static_cast<char>(byte));
        }
    }

    // Bytes from the read position to the end.
    std::size_t remaining() {
        auto* buffer = this->rdbuf();
        if (!buffer) return 0;
        // in_avail() can lag behind bytes written since the last read; seeking cannot.
        const auto here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
        const auto last = buffer->pubseekoff(0, std::ios::end, std::ios::in);
        buffer->pubseekpos(here, std::ios::in);
        if (here == std::streampos(-1) || last == std::streampos(-1) || last < here) return 0;
        return static_cast<std::size_t>(last - here);
    }

    template <std::integral T>
    basic_istream& operator>>(T& value) {
        uint8_t bytes[sizeof(T)];
        if (read(bytes, sizeof(T))) {
            std::make_unsigned_t<T> v = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                v = static_cast<std::make_unsigned_t<T>>(v | (std::make_unsigned_t<T>(bytes[i]) << (8 * i)));
            value = static_cast<T>(v);
        }
        return *this;
    }

protected:
    basic_istream() = default;
};

template <class Char, class Traits = std::char_traits<Char>>
class basic_ostream : virtual public std::basic_ios<Char, Traits> {
public:
    basic_ostream& write(const void* bytes, std::size_t count) {
        auto* buffer = this->rdbuf();
        if (count == 0) return *this;
        if (!buffer || buffer->sputn(static_cast<const Char*>(bytes), static_cast<std::streamsize>(count)) !=
                           static_cast<std::streamsize>(count))
            this->setstate(std::ios::badbit);
        return *this;
    }

    basic_ostream& writeByte(uint8_t byte) { return write(&byte, 1); }

    // The characters and the terminating zero byte.
    basic_ostream& writeString(const std::string& text) { return write(text.c_str(), text.size() + 1); }

    template <std::integral T>
    basic_ostream& operator<<(T value) {
        uint8_t bytes[sizeof(T)];
        const auto v = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
        return write(bytes, sizeof(T));
    }

protected:
    basic_ostream() = default;
};

template <class Char, class Traits = std::char_traits<Char>>
class basic_iostream : public basic_istream<Char, Traits>, public basic_ostream<Char, Traits> {
protected:
    basic_iostream() = default;
};

template <class Char, class Traits = std::char_traits<Char>>
class basic_stringstream : public basic_iostream<Char, Traits> {
public:
    basic_stringstream() : buffer_(std::ios::in | std::ios::out | std::ios::binary) { this->init(&buffer_); }
    explicit basic_stringstream(const std::basic_string<Char, Traits>& bytes)
        : buffer_(bytes, std::ios::in | std::ios::out | std::ios::binary) {
        this->init(&buffer_);
    }
    basic_stringstream(const basic_stringstream&) = delete;
    basic_stringstream& operator=(const basic_stringstream&) = delete;

    std::basic_string<Char, Traits> str() const { return buffer_.str(); }

private:
    std::basic_stringbuf<Char, Traits> buffer_;
};

using stringstream = basic_stringstream<char>;

}  // namespace bin
