// UTF-8 read strictly (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short), the one reader of every library:
// the vault file's entry names, the vault service's texts, the bridge's and
// the host's lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qv::utf8 {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes of its sequence
};

// The code point the text begins with, or nothing when the text is empty or
// begins with an ill-formed sequence.
constexpr std::optional<CodePoint> decode_first(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // bounds of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // overlong below U+0800
        } else if (lead == 0xED) {
            high = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;  // overlong below U+10000
        } else if (lead == 0xF4) {
            high = 0x8F;  // above U+10FFFF
        }
    } else {
        return std::nullopt;
    }
    if (text.size() < length) {
        return std::nullopt;
    }
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) {
        return std::nullopt;
    }
    char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    return CodePoint{value, length};
}

// The code point the text ends with (its sequence starts at most three
// continuation bytes before the end), or nothing when the text is empty or
// ends with anything ill-formed.
constexpr std::optional<CodePoint> decode_last(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const auto last = decode_first(text.substr(start));
    if (!last || last->length != text.size() - start) {
        return std::nullopt;
    }
    return last;
}

constexpr bool is_valid(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto first = decode_first(text);
        if (!first) {
            return false;
        }
        text.remove_prefix(first->length);
    }
    return true;
}

// Whether the code point has the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace qv::utf8
