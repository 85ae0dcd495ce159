/*
 * Lower-cases text through ICU and checks and trims UTF-8 with a small decoder of its own.
 * sequence_length reads the length from the lead byte, the caller makes sure that many bytes are
 * there, and decode_at then checks and decodes them. Validation and trimming both rely on that
 * order, since decode_at has no end pointer to stop at.
 */
#include "vault/core/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <optional>

namespace qv::vault {

std::string to_lower_full(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale keeps the result the same whatever the user's language is; Turkish rules
    // would turn "I" into a dotless i. The length can change too: U+0130 takes two bytes and
    // lowers to "i" plus a combining dot, three bytes.
    text.toLower(icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return lowered;
}

bool is_unicode_space(char32_t c) noexcept {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2000:
        case 0x2001:
        case 0x2002:
        case 0x2003:
        case 0x2004:
        case 0x2005:
        case 0x2006:
        case 0x2007:
        case 0x2008:
        case 0x2009:
        case 0x200A:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return false;
    }
}

namespace {

// The code point of a well-formed sequence of `length` bytes at `p`, or
// nothing for anything ill-formed (overlong, surrogate, out of range).
std::optional<char32_t> decode_at(const unsigned char* p, std::size_t length) {
    const unsigned char lead = p[0];
    if (length == 1) {
        return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
    }
    char32_t c = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 80 83 starts as 2, becomes 0x80, then 0x2003, a
        // space in the list above.
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    return c;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    // A continuation byte or a lead of F8 and above starts no sequence. Callers must test for 0,
    // or their loops would not advance.
    return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = sequence_length(bytes[at]);
        if (length == 0 || length > text.size() - at || !decode_at(bytes + at, length)) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string_view trim_unicode_space(std::string_view utf8) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    while (begin < end) {
        const std::size_t length = sequence_length(bytes[begin]);
        if (length == 0 || begin + length > end) {
            break;
        }
        const auto c = decode_at(bytes + begin, length);
        if (!c || !is_unicode_space(*c)) {
            break;
        }
        begin += length;
    }
    while (end > begin) {
        // Step back over continuation bytes to the start of the last
        // sequence (at most four bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (bytes[start] & 0xC0) == 0x80) {
            --start;
        }
        const std::size_t length = sequence_length(bytes[start]);
        // Also stops at a stray or cut-off sequence, where the lead byte's length does not match
        // the bytes stepped over.
        if (length != end - start) {
            break;
        }
        const auto c = decode_at(bytes + start, length);
        if (!c || !is_unicode_space(*c)) {
            break;
        }
        end = start;
    }
    // The result is a view into the caller's text and must not outlive it. Text made only of
    // spaces gives an empty view.
    return utf8.substr(begin, end - begin);
}

}  // namespace qv::vault
