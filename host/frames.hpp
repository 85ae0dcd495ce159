// The browser's side of the host: length-prefixed frames on standard input
// and output (a 4-byte little-endian length, then the body), read and
// written on raw descriptors with no text translation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::host {

// The largest message a browser may send.
inline constexpr std::uint32_t kMaxIncomingFrame = 16'777'216;
// The largest message a browser takes from the host: one byte more and it
// reports an error to the extension and ends the host.
inline constexpr std::uint32_t kMaxOutgoingFrame = 1'048'576;

// The body length a header announces, or nothing when it lies outside
// 1..kMaxIncomingFrame.
std::optional<std::uint32_t> incoming_length(const std::array<unsigned char, 4>& header) noexcept;

// The next message on `fd`; nothing at the end of input, a cut header or
// body, a read error or a length outside the bounds (the body is then left
// unread).
std::optional<std::string> read_frame(int fd);

// Writes the frame of `body` (any length); false when the output failed.
bool write_frame(int fd, std::string_view body);

}  // namespace qv::host
