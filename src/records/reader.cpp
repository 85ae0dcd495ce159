// The document path's parser glue and the reader's message texts.

#include "records/detail/codec.hpp"
#include "records/detail/plain_run.hpp"
#include "records/detail/syntax.hpp"

#include "platform/hex.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>

#include <quorvane/crypto/secret.hpp>
#include <quorvane/utf8.hpp>

namespace qv::records::detail {

// ---------------------------------------------------------------- messages

std::string describe(const Scalar& s) {
    switch (s.kind) {
        case Scalar::Kind::null:
            return "null";
        case Scalar::Kind::boolean:
            return s.flag ? "boolean `true`" : "boolean `false`";
        case Scalar::Kind::negative:
            return "integer `" + std::to_string(s.negative) + "`";
        case Scalar::Kind::unsigned_integer:
            return "integer `" + std::to_string(s.number) + "`";
        case Scalar::Kind::floating:
            return "floating point `" + nlohmann::json(s.floating).dump() + "`";
        case Scalar::Kind::string: {
            std::string out = "string ";
            append_json_string(out, s.text);
            return out;
        }
        case Scalar::Kind::other:
            break;
    }
    return "byte array";
}

std::string ReadContext::found(const Scalar& scalar) const {
    if (m_found == FoundValues::shown) {
        return describe(scalar);
    }
    switch (scalar.kind) {
        case Scalar::Kind::null:
            return "null";
        case Scalar::Kind::boolean:
            return "boolean";
        case Scalar::Kind::negative:
        case Scalar::Kind::unsigned_integer:
            return "integer";
        case Scalar::Kind::floating:
            return "floating point";
        case Scalar::Kind::string:
            return "string";
        case Scalar::Kind::other:
            break;
    }
    return "byte array";
}

bool ReadContext::invalid_type(std::string_view found, std::string_view expected) {
    return fail("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

bool ReadContext::invalid_value(std::string_view found, std::string_view expected) {
    return fail("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

bool ReadContext::invalid_length(std::size_t length, std::string_view expected) {
    return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

bool ReadContext::missing_field(std::string_view name) {
    return fail("missing field `" + std::string(name) + "`");
}

bool ReadContext::duplicate_field(std::string_view name) {
    return fail("duplicate field `" + std::string(name) + "`");
}

// ---------------------------------------------------------------- value path

Scalar scalar_of(const nlohmann::json& value) {
    Scalar s;
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            s.kind = Scalar::Kind::null;
            break;
        case nlohmann::json::value_t::boolean:
            s.kind = Scalar::Kind::boolean;
            s.flag = value.get<bool>();
            break;
        case nlohmann::json::value_t::number_integer: {
            // A value built in code rather than parsed may hold a
            // non-negative number as signed.
            const auto n = value.get<std::int64_t>();
            if (n < 0) {
                s.kind = Scalar::Kind::negative;
                s.negative = n;
            } else {
                s.kind = Scalar::Kind::unsigned_integer;
                s.number = static_cast<std::uint64_t>(n);
            }
            break;
        }
        case nlohmann::json::value_t::number_unsigned:
            s.kind = Scalar::Kind::unsigned_integer;
            s.number = value.get<std::uint64_t>();
            break;
        case nlohmann::json::value_t::number_float:
            s.kind = Scalar::Kind::floating;
            s.floating = value.get<double>();
            break;
        case nlohmann::json::value_t::string:
            s.kind = Scalar::Kind::string;
            s.text = value.get_ref<const std::string&>();
            break;
        default:
            s.kind = Scalar::Kind::other;
            break;
    }
    return s;
}

std::string ReadContext::found(const nlohmann::json& value) const {
    if (value.is_structured()) {
        return std::string(container_name(value.is_object()));
    }
    return found(scalar_of(value));
}

// ---------------------------------------------------------------- document path

bool DocumentReader::count_value() {
    if (++m_values > m_max_values) {
        return fail("too many values");
    }
    return true;
}

bool DocumentReader::on_scalar(const Scalar& scalar) {
    if (m_skip > 0) {
        return true;
    }
    if (!count_value()) {
        return false;
    }
    return top().value(*this, scalar);
}

bool DocumentReader::on_key(std::string_view key) {
    if (m_skip > 0) {
        return true;
    }
    return top().key(*this, key);
}

bool DocumentReader::on_open(bool object) {
    // The parser itself keeps no recursion, but nothing we read nests deep;
    // a cap keeps an entry from a peer from costing more than it should.
    if (m_depth == kMaxDepth) {
        return fail("recursion limit exceeded");
    }
    if (m_skip == 0 && !count_value()) {
        return false;
    }
    ++m_depth;
    if (m_skip > 0) {
        ++m_skip;
        return true;
    }
    return top().start(*this, object);
}

bool DocumentReader::on_close() {
    --m_depth;
    if (m_skip > 0) {
        --m_skip;
    } else {
        assert(!m_frames.empty());
        if (!m_frames.back()->end(*this)) {
            return false;
        }
        m_frames.pop_back();
    }
    return true;
}

namespace {

// Lets the reader know how far the parser has read, so that its own
// failures carry a position too.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, std::size_t* consumed) : m_at(at), m_consumed(consumed) {}

    reference operator*() const { return *m_at; }
    CountingIterator& operator++() {
        ++m_at;
        ++*m_consumed;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return m_at == other.m_at; }

private:
    const char* m_at;
    std::size_t* m_consumed;
};

class SaxAdapter {
public:
    explicit SaxAdapter(DocumentReader& reader) : m_reader(reader) {}

    bool null() { return m_reader.on_scalar(Scalar{}); }
    bool boolean(bool value) {
        Scalar s;
        s.kind = Scalar::Kind::boolean;
        s.flag = value;
        return m_reader.on_scalar(s);
    }
    bool number_integer(std::int64_t value) {
        Scalar s;
        if (value < 0) {
            s.kind = Scalar::Kind::negative;
            s.negative = value;
        } else {
            s.kind = Scalar::Kind::unsigned_integer;  // "-0"
            s.number = static_cast<std::uint64_t>(value);
        }
        return m_reader.on_scalar(s);
    }
    bool number_unsigned(std::uint64_t value) {
        Scalar s;
        s.kind = Scalar::Kind::unsigned_integer;
        s.number = value;
        return m_reader.on_scalar(s);
    }
    // Also every integer beyond 64 bits: the parser reads those as doubles.
    bool number_float(double value, const std::string&) {
        Scalar s;
        s.kind = Scalar::Kind::floating;
        s.floating = value;
        return m_reader.on_scalar(s);
    }
    bool string(std::string& value) {
        Scalar s;
        s.kind = Scalar::Kind::string;
        s.text = value;
        return m_reader.on_scalar(s);
    }
    bool binary(nlohmann::json::binary_t&) { return false; }  // not produced from text
    bool start_object(std::size_t) { return m_reader.on_open(true); }
    bool key(std::string& key) { return m_reader.on_key(key); }
    bool end_object() { return m_reader.on_close(); }
    bool start_array(std::size_t) { return m_reader.on_open(false); }
    bool end_array() { return m_reader.on_close(); }
    // Only where the parser stopped is taken; what was wrong there, the
    // scan of syntax.cpp finds out.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        m_refused = true;
        m_stop = position;
        return false;
    }

    // Whether the parser refused the input, and the characters it had read
    // by then.
    bool refused() const { return m_refused; }
    std::size_t stop() const { return m_stop; }

private:
    DocumentReader& m_reader;
    bool m_refused = false;
    std::size_t m_stop = 0;
};

std::string at_position(std::string message, std::string_view input, std::size_t consumed) {
    consumed = std::min(consumed, input.size());
    const std::string_view read = input.substr(0, consumed);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t last_break = read.rfind('\n');
    const std::size_t column =
        last_break == std::string_view::npos ? consumed : consumed - last_break - 1;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The reader of read_document_directly: one pass over the bytes, strings
// without escapes handed on where they lie. Each construct is checked as
// the strict parser checks it; what it leaves to that parser is refused
// like a fault. Recursion is bounded by the reader's depth limit, which
// on_open enforces before anything nested is read.
class DirectParser {
public:
    DirectParser(std::string_view input, DocumentReader& reader)
        : m_at(input.data()), m_end(input.data() + input.size()), m_reader(reader) {}
    DirectParser(const DirectParser&) = delete;
    DirectParser& operator=(const DirectParser&) = delete;
    // Unescaped texts may hold passwords.
    ~DirectParser() { crypto::secure_wipe(m_unescaped); }

    bool document() {
        skip_space();
        if (!value()) {
            return false;
        }
        skip_space();
        return m_at == m_end;
    }

private:
    void skip_space() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r')) {
            ++m_at;
        }
    }

    bool value() {
        if (m_at == m_end) {
            return false;
        }
        switch (*m_at) {
            case '{':
                return container(true);
            case '[':
                return container(false);
            case '"': {
                Scalar s;
                s.kind = Scalar::Kind::string;
                return text(s.text) && m_reader.on_scalar(s);
            }
            case 't':
                return literal("true", Scalar::Kind::boolean, true);
            case 'f':
                return literal("false", Scalar::Kind::boolean, false);
            case 'n':
                return literal("null", Scalar::Kind::null, false);
            default:
                return number();
        }
    }

    bool literal(std::string_view word, Scalar::Kind kind, bool flag) {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() ||
            std::string_view(m_at, word.size()) != word) {
            return false;
        }
        m_at += word.size();
        Scalar s;
        s.kind = kind;
        s.flag = flag;
        return m_reader.on_scalar(s);
    }

    // Only a non-negative integer without fraction or exponent below 2^64,
    // and without a leading zero.
    bool number() {
        const char* const start = m_at;
        std::uint64_t n = 0;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9') {
            if (__builtin_mul_overflow(n, 10u, &n) ||
                __builtin_add_overflow(n, static_cast<unsigned>(*m_at - '0'), &n)) {
                return false;
            }
            ++m_at;
        }
        if (m_at == start || (*start == '0' && m_at - start > 1)) {
            return false;
        }
        if (m_at != m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E')) {
            return false;
        }
        Scalar s;
        s.kind = Scalar::Kind::unsigned_integer;
        s.number = n;
        return m_reader.on_scalar(s);
    }

    // An object or an array, from its opening bracket.
    bool container(bool object) {
        const char close = object ? '}' : ']';
        ++m_at;
        if (!m_reader.on_open(object)) {
            return false;
        }
        skip_space();
        if (m_at != m_end && *m_at == close) {
            ++m_at;
            return m_reader.on_close();
        }
        while (true) {
            if ((object && !member_key()) || !value()) {
                return false;
            }
            skip_space();
            if (m_at == m_end) {
                return false;
            }
            if (*m_at == close) {
                ++m_at;
                return m_reader.on_close();
            }
            if (*m_at != ',') {
                return false;
            }
            ++m_at;
            skip_space();
        }
    }

    // A member's key and the colon after it, up to its value.
    bool member_key() {
        std::string_view key;
        if (m_at == m_end || *m_at != '"' || !text(key) || !m_reader.on_key(key)) {
            return false;
        }
        skip_space();
        if (m_at == m_end || *m_at != ':') {
            return false;
        }
        ++m_at;
        skip_space();
        return true;
    }

    // The length of the well-formed UTF-8 sequence at `at` (of a first byte
    // of 0x80 or more), 0 when there is none.
    std::size_t sequence_length(const char* at) const {
        const utf8::Sequence sequence =
            utf8::first_sequence(std::string_view(at, static_cast<std::size_t>(m_end - at)));
        return sequence.well_formed ? sequence.code_point.length : 0;
    }

    // One escape after the backslash, appended to m_unescaped; an escaped
    // surrogate is left to the strict parser.
    bool escape() {
        if (m_at == m_end) {
            return false;
        }
        const char c = *m_at++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                m_unescaped += c;
                return true;
            case 'b':
                m_unescaped += '\b';
                return true;
            case 'f':
                m_unescaped += '\f';
                return true;
            case 'n':
                m_unescaped += '\n';
                return true;
            case 'r':
                m_unescaped += '\r';
                return true;
            case 't':
                m_unescaped += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        if (m_end - m_at < 4) {
            return false;
        }
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = platform::hex_value(*m_at++);
            if (digit < 0) {
                return false;
            }
            code = code * 16 + static_cast<unsigned>(digit);
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            return false;
        }
        if (code < 0x80) {
            m_unescaped += static_cast<char>(code);
        } else if (code < 0x800) {
            m_unescaped += static_cast<char>(0xC0 | (code >> 6));
            m_unescaped += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            m_unescaped += static_cast<char>(0xE0 | (code >> 12));
            m_unescaped += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            m_unescaped += static_cast<char>(0x80 | (code & 0x3F));
        }
        return true;
    }

    // The string at m_at (its opening quote), valid until the next string.
    bool text(std::string_view& out) {
        ++m_at;  // "
        const char* const start = m_at;
        bool escaped = false;
        m_unescaped.clear();
        while (true) {
            if (const std::size_t run = plain_run(m_at, m_end); run != 0) {
                if (escaped) {
                    m_unescaped.append(m_at, run);
                }
                m_at += run;
            }
            if (m_at == m_end) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                break;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (!escaped) {
                    // No escape lengthens a text: sized for the rest of the
                    // input, the buffer is never moved (and a copy of a
                    // secret left behind) while it is filled.
                    const auto rest = static_cast<std::size_t>(m_end - start);
                    if (m_unescaped.capacity() < rest) {
                        crypto::secure_wipe(m_unescaped);
                        m_unescaped.clear();
                        m_unescaped.reserve(rest);
                    }
                    m_unescaped.assign(start, m_at);
                    escaped = true;
                }
                ++m_at;
                if (!escape()) {
                    return false;
                }
                continue;
            }
            const std::size_t n = c < 0x80 ? 1 : sequence_length(m_at);
            if (n == 0) {
                return false;
            }
            if (escaped) {
                m_unescaped.append(m_at, n);
            }
            m_at += n;
        }
        out = escaped ? std::string_view(m_unescaped) : std::string_view(start, m_at - start);
        ++m_at;  // "
        return true;
    }

    const char* m_at;
    const char* const m_end;
    DocumentReader& m_reader;
    std::string m_unescaped;
};

}  // namespace

bool read_document_directly(std::string_view input, Frame& root, std::size_t max_values) {
    // No pass of its own for a byte-order mark or a NUL byte: neither is
    // whitespace, a value's first byte or a byte of a string here, so the
    // parser refuses both where it meets them.
    DocumentReader reader(root, max_values);
    DirectParser parser(input, reader);
    return parser.document();
}

bool read_document_quickly(std::string_view input, Frame& root, std::size_t max_values) {
    if (input.starts_with("\xEF\xBB\xBF") || input.find('\0') != std::string_view::npos) {
        return false;
    }
    DocumentReader reader(root, max_values);
    SaxAdapter sax(reader);
    return nlohmann::json::sax_parse(input.data(), input.data() + input.size(), &sax,
                                     nlohmann::json::input_format_t::json,
                                     /*strict=*/true, /*ignore_comments=*/false);
}

std::optional<std::string> read_document(std::string_view input, Frame& root,
                                         std::size_t max_values) {
    // The parser would skip a byte-order mark, which is not whitespace here.
    if (input.starts_with("\xEF\xBB\xBF")) {
        return at_position("expected value", input, 1);
    }
    // The parser takes a NUL byte for the end of the input; a document ends
    // only where its bytes do, so it reads up to the first NUL and whatever
    // it then finds there is a fault.
    const std::size_t nul = input.find('\0');
    const std::string_view body = input.substr(0, nul);

    DocumentReader reader(root, max_values);
    SaxAdapter sax(reader);
    std::size_t consumed = 0;
    const bool ok =
        nlohmann::json::sax_parse(CountingIterator(body.data(), &consumed),
                                  CountingIterator(body.data() + body.size(), &consumed), &sax,
                                  nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
    if (ok) {
        if (nul != std::string_view::npos) {
            return at_position("trailing characters", input, nul + 1);
        }
        return std::nullopt;
    }
    if (sax.refused()) {
        const std::size_t stop = sax.stop();
        const SyntaxScan scan = scan_syntax(body);
        if (nul != std::string_view::npos && stop > body.size()) {
            return at_position(
                std::string(syntax_text(scan.ends_in_string ? SyntaxFault::control_character
                                                            : SyntaxFault::expected_value)),
                input, nul + 1);
        }
        return at_position(std::string(syntax_text(scan.fault)), input, stop);
    }
    return at_position(reader.error(), input, consumed);
}

}  // namespace qv::records::detail
