// UTF-8 read strictly (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short), the one reader of every library:
// the vault file's entry names, the vault service's texts, the bridge's and
// the host's lines, and the JSON writer's strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace qv::utf8 {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes of its sequence
};

// The sequence a non-empty text begins with. An ill-formed one is as long
// as the longest start of a well-formed sequence it begins with, at least
// one byte: what one U+FFFD replaces, as the Unicode standard recommends.
struct Sequence {
    bool well_formed = false;
    CodePoint code_point;
};

constexpr Sequence first_sequence(std::string_view text) noexcept {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {true, {lead, 1}};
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
        return {false, {0, 1}};
    }
    char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= text.size()) {
            return {false, {0, k}};
        }
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
            return {false, {0, k}};
        }
        value = (value << 6) | (byte & 0x3F);
    }
    return {true, {value, length}};
}

// The code point the text begins with, or nothing when the text is empty or
// begins with an ill-formed sequence.
constexpr std::optional<CodePoint> decode_first(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    const Sequence first = first_sequence(text);
    if (!first.well_formed) {
        return std::nullopt;
    }
    return first.code_point;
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
    std::size_t at = 0;
    while (at < text.size()) {
        // Most of what is checked is ASCII: eight bytes of it at once, and
        // only what is not goes through the decoder.
        if (!std::is_constant_evaluated()) {
            std::uint64_t word = 0;
            while (text.size() - at >= sizeof word &&
                   (std::memcpy(&word, text.data() + at, sizeof word),
                    (word & 0x8080808080808080u) == 0)) {
                at += sizeof word;
            }
            if (at == text.size()) {
                break;
            }
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const Sequence next = first_sequence(text.substr(at));
        if (!next.well_formed) {
            return false;
        }
        at += next.code_point.length;
    }
    return true;
}

// Whether the code point has the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The text without the White_Space characters at its end. Anything
// ill-formed is no white space and ends the trim.
constexpr std::string_view trim_white_space_end(std::string_view text) noexcept {
    while (true) {
        const auto last = decode_last(text);
        if (!last || !is_white_space(last->value)) {
            return text;
        }
        text.remove_suffix(last->length);
    }
}

// The text without the White_Space characters at either end.
constexpr std::string_view trim_white_space(std::string_view text) noexcept {
    while (true) {
        const auto first = decode_first(text);
        if (!first || !is_white_space(first->value)) {
            return trim_white_space_end(text);
        }
        text.remove_prefix(first->length);
    }
}

}  // namespace qv::utf8
