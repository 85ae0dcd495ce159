// The one JSON writer of the records: appends straight to a caller's text,
// compact (no whitespace at all) or pretty (line breaks, two spaces per
// level), and never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::records {

// Appends `text` as a JSON string: quote, backslash and the control
// characters are escaped, everything else is copied as UTF-8. Bytes that are
// not valid UTF-8 become U+FFFD, so whatever a record holds is written as a
// string that reads back.
void append_json_string(std::string& out, std::string_view text);

class JsonWriter final {
public:
    enum class Style { compact, pretty };

    JsonWriter(std::string& out, Style style) : m_out(out), m_style(style) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    Style style() const noexcept { return m_style; }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The member's key; the next value written is its value.
    void key(std::string_view name);
    void text(std::string_view value);
    void flag(bool value);
    void number(std::uint64_t value);

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void indent(std::size_t level);

    std::string& m_out;
    Style m_style;
    // One entry per open object or array: whether it has a member yet.
    std::vector<bool> m_has_items;
    bool m_after_key = false;
};

}  // namespace qv::records
