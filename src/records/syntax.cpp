/*
 * Walks a text once from left to right and reports the first JSON syntax fault it meets, without
 * building any value. The loop reads one token, checks it against what the grammar expects at that
 * point, then moves the expectation and the stack of open containers forward. The order of checks
 * in that loop decides which fault is named when a text has more than one, so moving them changes
 * the reported message. A separate table turns a fault into its wording.
 */
#include "records/detail/syntax.hpp"

#include "platform/hex.hpp"

#include <quorvane/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <system_error>
#include <vector>

namespace qv::records::detail {

namespace {

// JSON allows these four bytes between tokens; std::isspace would also take form feed and vertical
// tab.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The powers of ten between the number's first significant digit and the
// decimal point, exponent included: above 0 the number is at least 1.
std::int64_t magnitude(std::string_view number) {
    // Counts from the first nonzero digit: "1234.5" gives 4, "0.001" gives -2 and "25e-3" gives 2
    // - 3 = -1.
    std::size_t i = number.starts_with('-') ? 1 : 0;
    std::int64_t whole_digits = 0;
    bool significant = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        significant = significant || number[i] != '0';
        whole_digits += significant ? 1 : 0;
    }
    std::int64_t scale = whole_digits;
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            // Zeros lower the scale only while no nonzero digit has been seen, so "0.05" gives -1
            // but "10.05" keeps its 2.
            if (!significant && number[i] == '0') {
                --scale;
            } else {
                significant = true;
            }
        }
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
            ++i;
        }
        // Far beyond any double's range either way; kept from overflowing.
        constexpr std::int64_t kCap = 1'000'000;
        std::int64_t exponent = 0;
        for (; i < number.size() && is_digit(number[i]); ++i) {
            // Clamping after each digit keeps the intermediate result at 10,000,009 or less,
            // however long the exponent is.
            exponent = std::min(kCap, exponent * 10 + (number[i] - '0'));
        }
        scale += negative ? -exponent : exponent;
    }
    return scale;
}

// A number the parser reads as a double and refuses: one too large for it.
// One too small becomes zero or a subnormal and is taken.
bool beyond_double(std::string_view number) {
    double value = 0;
    const auto read = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars gives the same error for too large and too small, and the magnitude tells them
    // apart: "1e400" scores 401 and is refused, "1e-400" scores -399 and is taken. The error must
    // be tested as well, because "0e999" scores 999 and is still just zero.
    return read.ec == std::errc::result_out_of_range && magnitude(number) > 0;
}

enum class Token {
    open_object,
    open_array,
    close_object,
    close_array,
    colon,
    comma,
    string,
    number,
    literal,
    stray,  // a byte no token begins with
};

// How one token was read.
struct Lexed {
    enum class How {
        whole,
        fault,     // a fault of the token itself, `fault` says which
        misspelt,  // began as `true`, `false` or `null` and went wrong
        stray,     // began as no token does
        at_end,    // the input ended inside it
    };
    How how = How::whole;
    // Carries a meaning only when `how` is `fault`; for the other outcomes it is a filler.
    SyntaxFault fault = SyntaxFault::expected_value;
    bool in_string = false;  // at_end, where a string's next character was due
};

Lexed faulty(SyntaxFault fault) {
    return {Lexed::How::fault, fault, false};
}

constexpr Lexed kWhole{};
constexpr Lexed kAtEnd{Lexed::How::at_end, SyntaxFault::expected_value, false};

// Where the grammar stands between two tokens.
enum class Expect {
    value,           // at the start, after a colon and after a comma in a list
    value_or_close,  // after "["
    key_or_close,    // after "{"
    key,             // after a comma in an object
    colon,           // after a key
    next,            // after an element or a member's value
    end,             // after the whole document
};

// Keeps a view of the input, so the text must outlive the scanner. The position and the stack are
// not reset, so each scan needs a new object.
class Scanner {
public:
    explicit Scanner(std::string_view input) : m_in(input) {}

    SyntaxScan run() {
        Expect want = Expect::value;
        // Tells `[1,]` from other misplaced closing brackets once the comma itself has been read.
        bool after_comma = false;
        // The parser takes a byte-order mark at the very start, and only a
        // whole one.
        if (!m_in.empty() && static_cast<unsigned char>(m_in[0]) == 0xEF) {
            // A match moves the position past all three bytes. A mark cut short by the end of the
            // input counts as unfinished text, not as a wrong byte.
            const Lexed mark = literal("\xEF\xBB\xBF", Lexed::How::stray);
            if (mark.how == Lexed::How::at_end) {
                return at_end(false);
            }
            if (mark.how != Lexed::How::whole) {
                return {SyntaxFault::expected_value, false};
            }
        }
        while (true) {
            while (m_at < m_in.size() && is_space(m_in[m_at])) {
                ++m_at;
            }
            // Running out of input is fine only after a complete top-level value; an empty or
            // blank text therefore ends as eof_in_value.
            if (m_at == m_in.size()) {
                return want == Expect::end ? SyntaxScan{} : at_end(false);
            }
            const std::size_t start = m_at;
            Token token = Token::stray;
            const Lexed lexed = lex(token);
            // Anything but whitespace after the document is trailing characters, whatever it is.
            // The token is still read first, because the result also says whether the input ended
            // inside a string, as in `1 "ab`.
            if (want == Expect::end) {
                return {SyntaxFault::trailing_characters,
                        lexed.how == Lexed::How::at_end && lexed.in_string};
            }
            // An unfinished token is reported before its place is judged: `{tru` is an end of
            // input inside an object, not a key that is no string.
            if (lexed.how == Lexed::How::at_end) {
                return at_end(lexed.in_string);
            }
            // A fault within the token also comes before the grammar: in `{"a" "\x"}` the bad
            // escape is named, not the missing colon.
            if (lexed.how == Lexed::How::fault) {
                return {lexed.fault, false};
            }
            // Misspelt words and stray bytes go this way too, since their message depends on what
            // was expected.
            if (lexed.how != Lexed::How::whole || !fits(token, want)) {
                return {misfit(token, want, lexed, start, after_comma), false};
            }
            // Range is checked only for a number the grammar accepts here, so `{1e999}` complains
            // about the key. The lexer has left the position just behind the token, which makes
            // the slice exactly the number.
            if (token == Token::number && beyond_double(m_in.substr(start, m_at - start))) {
                return {SyntaxFault::number_out_of_range, false};
            }
            want = after(token, want);
            after_comma = token == Token::comma;
        }
    }

private:
    SyntaxScan at_end(bool in_string) const {
        if (in_string) {
            return {SyntaxFault::eof_in_string, true};
        }
        // Outside a string the innermost open container names the fault: `[{"a":1` ends in an
        // object, `[1` in a list, and a lone `-` in a value.
        if (m_open.empty()) {
            return {SyntaxFault::eof_in_value, false};
        }
        return {m_open.back() ? SyntaxFault::eof_in_object : SyntaxFault::eof_in_list, false};
    }

    // Needs at least one unread byte. The first byte alone picks the token, and `token` is set
    // even when reading it fails, because misfit() looks at it afterwards.
    Lexed lex(Token& token) {
        const char c = m_in[m_at];
        switch (c) {
            case '{':
            case '[':
            case '}':
            case ']':
            case ':':
            case ',':
                token = c == '{'   ? Token::open_object
                        : c == '[' ? Token::open_array
                        : c == '}' ? Token::close_object
                        : c == ']' ? Token::close_array
                        : c == ':' ? Token::colon
                                   : Token::comma;
                ++m_at;
                return kWhole;
            case '"':
                token = Token::string;
                return string();
            case 't':
                token = Token::literal;
                return literal("true", Lexed::How::misspelt);
            case 'f':
                token = Token::literal;
                return literal("false", Lexed::How::misspelt);
            case 'n':
                token = Token::literal;
                return literal("null", Lexed::How::misspelt);
            default:
                break;
        }
        if (c == '-' || is_digit(c)) {
            token = Token::number;
            return number();
        }
        token = Token::stray;
        // The position does not move past a stray byte; run() returns on it, so the loop cannot
        // get stuck here.
        return {Lexed::How::stray, SyntaxFault::expected_value, false};
    }

    bool fits(Token token, Expect want) const {
        switch (want) {
            // Only directly after "[" may the list close without a value. After a comma the state
            // is plain `value`, which is how `[1,]` gets refused.
            case Expect::value_or_close:
                if (token == Token::close_array) {
                    return true;
                }
                [[fallthrough]];
            case Expect::value:
                return token == Token::open_object || token == Token::open_array ||
                       token == Token::string || token == Token::number || token == Token::literal;
            case Expect::key_or_close:
                return token == Token::string || token == Token::close_object;
            case Expect::key:
                return token == Token::string;
            case Expect::colon:
                return token == Token::colon;
            // The stack cannot be empty in this state: after_value() gives `next` only while a
            // container is open.
            case Expect::next:
                return token == Token::comma ||
                       token == (m_open.back() ? Token::close_object : Token::close_array);
            case Expect::end:
                break;
        }
        return false;
    }

    // Why a token that the grammar does not take here is refused.
    SyntaxFault misfit(Token token, Expect want, const Lexed& lexed, std::size_t start,
                       bool after_comma) const {
        // "01" is read as the number 0 followed by the number 1.
        if (token == Token::number && is_digit(m_in[start]) && start > 0 &&
            m_in[start - 1] == '0') {
            // number() stops after a leading zero, so in `[01]` the digit 1 arrives as a token of
            // its own with a 0 right before it. In `[0 1]` a space stands there, and the missing
            // comma is reported instead. A top-level `01` does not get this far, as run() calls
            // the 1 trailing characters.
            return SyntaxFault::invalid_number;
        }
        // Must come before the switch, where `{"a":1,}` would be reported as a key that is not a
        // string and `[1,]` as a missing value.
        if ((token == Token::close_object || token == Token::close_array) && after_comma) {
            return SyntaxFault::trailing_comma;
        }
        switch (want) {
            case Expect::key_or_close:
            case Expect::key:
                return SyntaxFault::key_not_string;
            case Expect::colon:
                return SyntaxFault::expected_colon;
            case Expect::next:
                return m_open.back() ? SyntaxFault::expected_comma_or_brace
                                     : SyntaxFault::expected_comma_or_bracket;
            case Expect::value:
            case Expect::value_or_close:
            case Expect::end:
                break;
        }
        // Reached where a value was due: `[trux]` is a misspelt word, `[x]` begins no token at
        // all. Elsewhere the cases above win, so `[1 trux]` asks for a comma or a bracket.
        return lexed.how == Lexed::How::misspelt ? SyntaxFault::expected_ident
                                                 : SyntaxFault::expected_value;
    }

    // Where the grammar stands once a token it takes is read.
    Expect after(Token token, Expect want) {
        // Call it only with a token that fits() has accepted; the pops and the looks at the top of
        // the stack rely on that.
        switch (token) {
            case Token::open_object:
                m_open.push_back(true);
                return Expect::key_or_close;
            case Token::open_array:
                m_open.push_back(false);
                return Expect::value_or_close;
            case Token::close_object:
            case Token::close_array:
                // fits() has already matched this bracket with the innermost open container, so
                // the pop needs no check of its own.
                m_open.pop_back();
                return after_value();
            case Token::colon:
                return Expect::value;
            case Token::comma:
                // After a comma an object wants a key and may not close, unlike the state right
                // after "{".
                return m_open.back() ? Expect::key : Expect::value;
            case Token::string:
                // Keys and string values are the same token; only the state before it tells
                // whether a colon must follow.
                if (want == Expect::key_or_close || want == Expect::key) {
                    return Expect::colon;
                }
                return after_value();
            case Token::number:
            case Token::literal:
            case Token::stray:
                break;
        }
        return after_value();
    }

    Expect after_value() const { return m_open.empty() ? Expect::end : Expect::next; }

    // The word, byte by byte; `wrong` says how a byte that differs is taken.
    Lexed literal(std::string_view word, Lexed::How wrong) {
        // Does not look behind the word: `truex` reads as a whole `true`, and the x then fails as
        // the next token.
        for (const char expected : word) {
            if (m_at == m_in.size()) {
                return kAtEnd;
            }
            if (m_in[m_at] != expected) {
                return {wrong, SyntaxFault::expected_value, false};
            }
            ++m_at;
        }
        return kWhole;
    }

    bool digit_here() const { return m_at < m_in.size() && is_digit(m_in[m_at]); }

    // One digit at least, and the input must not end before it.
    Lexed digits() {
        // `1.` or `1e+` at the end of the input is unfinished, while `1.x` is an invalid number.
        if (m_at == m_in.size()) {
            return kAtEnd;
        }
        if (!is_digit(m_in[m_at])) {
            return faulty(SyntaxFault::invalid_number);
        }
        while (digit_here()) {
            ++m_at;
        }
        return kWhole;
    }

    // A number ends at the first byte that cannot continue it.
    Lexed number() {
        if (m_in[m_at] == '-') {
            ++m_at;
            if (m_at == m_in.size()) {
                return kAtEnd;
            }
            if (!is_digit(m_in[m_at])) {
                return faulty(SyntaxFault::invalid_number);
            }
        }
        // A byte is sure to be here: either the digit that lex() saw or the one checked after the
        // minus. A leading zero is taken alone, which splits `01` into two tokens.
        if (m_in[m_at] == '0') {
            ++m_at;
        } else {
            while (digit_here()) {
                ++m_at;
            }
        }
        if (m_at < m_in.size() && m_in[m_at] == '.') {
            ++m_at;
            if (const Lexed fraction = digits(); fraction.how != Lexed::How::whole) {
                return fraction;
            }
        }
        if (m_at < m_in.size() && (m_in[m_at] == 'e' || m_in[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_in.size() && (m_in[m_at] == '+' || m_in[m_at] == '-')) {
                ++m_at;
            }
            return digits();
        }
        return kWhole;
    }

    // Four hexadecimal digits after "\u".
    Lexed hex_digits(unsigned& code) {
        code = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_at == m_in.size()) {
                return kAtEnd;
            }
            const int digit = platform::hex_value(m_in[m_at]);
            if (digit < 0) {
                return faulty(SyntaxFault::hex_escape_end);
            }
            code = code * 16 + static_cast<unsigned>(digit);
            ++m_at;
        }
        return kWhole;
    }

    // The escape after a backslash; a leading surrogate must be followed by
    // the escape of a trailing one.
    Lexed escape() {
        if (m_at == m_in.size()) {
            return kAtEnd;
        }
        // The position moves past the escape letter before it is judged, so a `u` leaves it at the
        // first hexadecimal digit.
        switch (m_in[m_at++]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                return kWhole;
            case 'u':
                break;
            default:
                return faulty(SyntaxFault::invalid_escape);
        }
        unsigned code = 0;
        if (const Lexed first = hex_digits(code); first.how != Lexed::How::whole) {
            return first;
        }
        // A trailing surrogate is valid only as the second half of a pair, and that half is read
        // further down, so one found here has no partner.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return faulty(SyntaxFault::invalid_unicode);
        }
        if (code < 0xD800 || code > 0xDBFF) {
            return kWhole;
        }
        for (const char expected : {'\\', 'u'}) {
            if (m_at == m_in.size()) {
                return kAtEnd;
            }
            if (m_in[m_at++] != expected) {
                return faulty(SyntaxFault::lone_leading_surrogate);
            }
        }
        if (const Lexed second = hex_digits(code); second.how != Lexed::How::whole) {
            return second;
        }
        if (code < 0xDC00 || code > 0xDFFF) {
            return faulty(SyntaxFault::lone_leading_surrogate);
        }
        return kWhole;
    }

    Lexed string() {
        ++m_at;  // "
        while (true) {
            if (m_at == m_in.size()) {
                // Only an end between two characters sets the string flag. An end inside an escape
                // or a UTF-8 sequence leaves it clear, so `["ab` gives eof_in_string but `["ab\`
                // gives eof_in_list.
                return {Lexed::How::at_end, SyntaxFault::expected_value, true};
            }
            // Where char is signed, bytes from 0x80 up would be negative and fall into the control
            // character test below without this cast.
            const auto c = static_cast<unsigned char>(m_in[m_at]);
            if (c == '"') {
                ++m_at;
                return kWhole;
            }
            if (c < 0x20) {
                return faulty(SyntaxFault::control_character);
            }
            if (c == '\\') {
                ++m_at;
                if (const Lexed escaped = escape(); escaped.how != Lexed::How::whole) {
                    return escaped;
                }
                continue;
            }
            if (c < 0x80) {
                ++m_at;
                continue;
            }
            const std::string_view rest = m_in.substr(m_at);
            const utf8::Sequence sequence = utf8::first_sequence(rest);
            if (sequence.well_formed) {
                m_at += sequence.code_point.length;
                continue;
            }
            // A sequence that begins well and is cut short by the end.
            const bool cut = c >= 0xC2 && c <= 0xF4 && sequence.code_point.length == rest.size();
            // An ill-formed stretch that runs to the end after a lead byte from 0xC2 to 0xF4 could
            // still have been completed, so it counts as unfinished. 0xC0, 0xC1 and 0xF5 upwards
            // begin no UTF-8 sequence and are a fault even as the last byte.
            return cut ? kAtEnd : faulty(SyntaxFault::invalid_unicode);
        }
    }

    std::string_view m_in;
    // The next unread byte; it only moves forward and may equal the size, so each read of a byte
    // depends on an earlier check against the end.
    std::size_t m_at = 0;
    std::vector<bool> m_open;  // true: object
};

}  // namespace

SyntaxScan scan_syntax(std::string_view input) {
    return Scanner(input).run();
}

std::string_view syntax_text(SyntaxFault fault) {
    // `expected_value` breaks out to the return below the switch, which also gives a value outside
    // the enumeration a text.
    switch (fault) {
        case SyntaxFault::trailing_characters:
            return "trailing characters";
        case SyntaxFault::eof_in_string:
            return "EOF while parsing a string";
        case SyntaxFault::eof_in_list:
            return "EOF while parsing a list";
        case SyntaxFault::eof_in_object:
            return "EOF while parsing an object";
        case SyntaxFault::eof_in_value:
            return "EOF while parsing a value";
        case SyntaxFault::number_out_of_range:
            return "number out of range";
        case SyntaxFault::invalid_unicode:
            return "invalid unicode code point";
        case SyntaxFault::control_character:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case SyntaxFault::lone_leading_surrogate:
            return "lone leading surrogate in hex escape";
        case SyntaxFault::hex_escape_end:
            return "unexpected end of hex escape";
        case SyntaxFault::invalid_escape:
            return "invalid escape";
        case SyntaxFault::invalid_number:
            return "invalid number";
        case SyntaxFault::trailing_comma:
            return "trailing comma";
        case SyntaxFault::key_not_string:
            return "key must be a string";
        case SyntaxFault::expected_colon:
            return "expected `:`";
        case SyntaxFault::expected_comma_or_bracket:
            return "expected `,` or `]`";
        case SyntaxFault::expected_comma_or_brace:
            return "expected `,` or `}`";
        case SyntaxFault::expected_ident:
            return "expected ident";
        case SyntaxFault::expected_value:
            break;
    }
    return "expected value";
}

}  // namespace qv::records::detail
