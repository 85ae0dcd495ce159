// What is wrong with a document the strict parser refused, worded by this
// reader: a scan of our own over the input, which meets the same first fault
// as that parser, because it follows the same grammar, byte for byte.
//
// Private to the records library.
#pragma once

#include <string_view>

namespace qv::records::detail {

enum class SyntaxFault {
    trailing_characters,
    eof_in_string,
    eof_in_list,
    eof_in_object,
    eof_in_value,
    number_out_of_range,
    invalid_unicode,
    control_character,
    lone_leading_surrogate,
    hex_escape_end,
    invalid_escape,
    invalid_number,
    trailing_comma,
    key_not_string,
    expected_colon,
    expected_comma_or_bracket,
    expected_comma_or_brace,
    expected_ident,
    expected_value,
};

struct SyntaxScan {
    SyntaxFault fault = SyntaxFault::expected_value;
    // The input ends inside a string, also one that follows a complete
    // document: where a NUL byte cut the input short, that NUL was in it.
    bool ends_in_string = false;
};

// The first fault of a document that does not parse. The input holds no NUL
// byte and does not begin with a whole byte-order mark.
SyntaxScan scan_syntax(std::string_view input);

std::string_view syntax_text(SyntaxFault fault);

}  // namespace qv::records::detail
