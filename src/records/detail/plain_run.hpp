// How far a text runs on in printable ASCII other than the quote and the
// backslash: what a JSON string carries as it is, both ways. Most of every
// text a record holds is such a run, and the reader and the writer each
// spend most of their time on strings finding its end.
//
// Private to the records library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv::records::detail {

// The length of the run at the start of [at, end): eight bytes at a time
// while all eight belong to it, then byte by byte.
inline std::size_t plain_run(const char* const at, const char* const end) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    // A byte b of w is below n (n at most 0x80) where (b - n) borrows into
    // its high bit and b had none; a zero byte is a byte equal to 0 below 1.
    const auto has_below = [](std::uint64_t w, std::uint64_t n) {
        return (w - kOnes * n) & ~w & kHighs;
    };
    const auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
    const char* p = at;
    while (end - p >= 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t stops = (w & kHighs) | has_below(w, 0x20) |
                                    has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'));
        if (stops != 0) {
            break;
        }
        p += 8;
    }
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
            break;
        }
        ++p;
    }
    return static_cast<std::size_t>(p - at);
}

}  // namespace qv::records::detail
