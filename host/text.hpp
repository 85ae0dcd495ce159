// The few text rules the host applies to what it reads from bridge.txt and
// from the bridge: UTF-8 validity, Unicode white space, and the JSON string
// form of its own error texts.
#pragma once

#include <quorvane/utf8.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::host {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// The text without the characters of the Unicode White_Space property at
// both ends, or only at its end. The text must be valid UTF-8.
using utf8::trim_white_space;
using utf8::trim_white_space_end;

// A run of decimal digits (leading zeros allowed) of at most `max`; nothing
// for an empty text, any other character or a larger value.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) noexcept;

// The text as a JSON string, quotes included; the text must be valid UTF-8.
std::string json_quote(std::string_view text);

}  // namespace qv::host
