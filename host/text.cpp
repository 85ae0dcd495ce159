/*
 * Checks and converts short texts: it passes UTF-8 validation on to the shared library, reads
 * bounded decimal numbers and writes JSON string literals. The functions keep no state and do not
 * depend on one another.
 */
#include "text.hpp"

#include <quorvane/utf8.hpp>

#include <cstddef>
#include <cstdint>

namespace qv::host {

bool is_valid_utf8(std::string_view text) noexcept {
    return utf8::is_valid(text);
}

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tests the limit before multiplying, so value cannot overflow. With max 65535 and value
        // 6553, digit 5 gives 65530 / 10 = 6553 and passes, while digit 6 gives 6552 and is
        // refused.
        if (value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::string json_quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Enough for the two quotes and a text without escapes; escapes make the string grow.
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters in the test below.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0F];
                } else {
                    // Bytes of multi-byte characters are copied one by one, so valid UTF-8 stays
                    // valid.
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace qv::host
