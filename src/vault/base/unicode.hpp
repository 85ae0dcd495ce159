// Text rules that must not depend on the process locale.
#pragma once

#include <quorvane/utf8.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::vault {

// The Unicode default lower-case conversion of the whole text (full case
// mapping, final sigma by context), with the root locale. Invalid UTF-8
// comes out as U+FFFD.
std::string to_lower_full(std::string_view utf8);

// Whether the code point has the Unicode White_Space property.
inline constexpr bool is_unicode_space(char32_t c) noexcept {
    return utf8::is_white_space(c);
}

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short).
inline constexpr bool is_valid_utf8(std::string_view text) noexcept {
    return utf8::is_valid(text);
}

// The number of Unicode scalar values of valid UTF-8 text: every byte that
// does not continue a sequence starts one.
inline std::uint64_t scalar_count(std::string_view utf8) noexcept {
    std::uint64_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// The text without white space (by the Unicode definition) at either end.
// Invalid UTF-8 at an end is not white space and stays.
inline constexpr std::string_view trim_unicode_space(std::string_view utf8) noexcept {
    return utf8::trim_white_space(utf8);
}

}  // namespace qv::vault
