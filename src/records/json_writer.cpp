/*
 * Writes JSON straight into a string, compact or pretty, as a caller opens containers and adds
 * keys and values. Each value, key and opening bracket first passes through before_value(), which
 * puts in the comma and line break. It works from a stack with one flag per open container,
 * telling whether that container has an item yet, and from a mark that a key was just written.
 * Calls must nest properly: a key is followed by one value, and each begin has its end.
 */
#include "records/json_writer.hpp"

#include "records/detail/plain_run.hpp"

#include <quorvane/utf8.hpp>

#include <array>
#include <charconv>

namespace qv::records {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Appends to `out` and keeps what is there. Ill-formed UTF-8 is replaced, not reported, so writing
// cannot fail on a text.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Most of a text needs no escape: such a run goes in one piece.
        const std::size_t plain = i + detail::plain_run(text.data() + i, text.data() + text.size());
        if (plain != i) {
            out.append(text.data() + i, plain - i);
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const utf8::Sequence sequence = utf8::first_sequence(text.substr(i));
            const std::size_t n = sequence.code_point.length;
            if (sequence.well_formed) {
                out.append(text.substr(i, n));
            } else {
                out.append(kReplacement);
            }
            // Skips the whole sequence, replaced or not; the loop relies on this length being at
            // least 1 to move on.
            i += n;
            continue;
        }
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0x0F]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

void JsonWriter::indent(std::size_t level) {
    m_out.push_back('\n');
    m_out.append(level * 2, ' ');
}

void JsonWriter::before_value() {
    // The key has already placed the comma and indent for this pair, so its value follows the
    // colon directly.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // A value at the top level has no container around it and needs no separator.
    if (m_has_items.empty()) {
        return;
    }
    if (m_has_items.back()) {
        m_out.push_back(',');
    }
    m_has_items.back() = true;
    if (m_style == Style::pretty) {
        indent(m_has_items.size());
    }
}

void JsonWriter::open(char bracket) {
    before_value();
    m_out.push_back(bracket);
    m_has_items.push_back(false);
}

void JsonWriter::close(char bracket) {
    // Needs an open container, as back() on an empty vector is undefined. The flag is read before
    // the pop, and the indent uses the depth after it, which lines the bracket up with its
    // opener's level. An empty container stays together as [] or {}.
    const bool had_items = m_has_items.back();
    m_has_items.pop_back();
    if (had_items && m_style == Style::pretty) {
        indent(m_has_items.size());
    }
    m_out.push_back(bracket);
}

void JsonWriter::begin_object() {
    open('{');
}
void JsonWriter::end_object() {
    close('}');
}
void JsonWriter::begin_array() {
    open('[');
}
void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(m_out, name);
    m_out.append(m_style == Style::pretty ? ": " : ":");
    m_after_key = true;
}

void JsonWriter::text(std::string_view value) {
    before_value();
    append_json_string(m_out, value);
}

void JsonWriter::flag(bool value) {
    before_value();
    m_out.append(value ? "true" : "false");
}

void JsonWriter::number(std::uint64_t value) {
    before_value();
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the conversion
    // always fits.
    std::array<char, 20> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    m_out.append(digits.data(), end);
}

}  // namespace qv::records
