/*
 * Turns a byte stream on a raw descriptor into whole messages and back. Reading checks the
 * announced length before allocating the body, and writing sends the length first. Only its
 * position marks where a frame starts, so after a failure partway through one the caller has to
 * stop using the stream.
 */
#include "frames.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace qv::host {

namespace {

// Reads exactly `size` bytes; false on end of input or an error.
bool read_exact(int fd, char* data, std::size_t size) {
    while (size > 0) {
        // A pipe may hand over fewer bytes than asked for, so the loop advances by what arrived
        // until size reaches 0.
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::optional<std::uint32_t> incoming_length(const std::array<unsigned char, 4>& header) noexcept {
    // Each byte is widened before its shift, because an unsigned char promotes to int, where 0x80
    // << 24 does not fit. The bytes 05 01 00 00 give 5 + 256 = 261.
    const std::uint32_t length = std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) |
                                 (std::uint32_t{header[2]} << 16) |
                                 (std::uint32_t{header[3]} << 24);
    if (length == 0 || length > kMaxIncomingFrame) {
        return std::nullopt;
    }
    return length;
}

std::optional<std::string> read_frame(int fd) {
    std::array<unsigned char, 4> header{};
    if (!read_exact(fd, reinterpret_cast<char*>(header.data()), header.size())) {
        return std::nullopt;
    }
    const auto length = incoming_length(header);
    if (!length) {
        return std::nullopt;
    }
    std::string body(*length, '\0');
    if (!read_exact(fd, body.data(), body.size())) {
        return std::nullopt;
    }
    return body;
}

bool write_frame(int fd, std::string_view body) {
    // The prefix has 32 bits; a longer body would announce a cut length, and the reader would take
    // the excess for new frames.
    if (body.size() > UINT32_MAX) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(body.size());
    const char header[4] = {
        static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
        static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
    return write_all(fd, header, sizeof header) && write_all(fd, body.data(), body.size());
}

}  // namespace qv::host
