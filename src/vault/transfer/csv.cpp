/*
 * Reads CSV text into records one at a time and writes single records back in the same dialect.
 * The reader keeps a view of the text and one read position, which moves only forward; each call
 * first passes over line ends and blank lines, then collects cells up to the end of the record.
 * The writer keeps no state and quotes just the cells that the reader would otherwise split or
 * misread.
 */
#include "vault/transfer/csv.hpp"

#include "vault/base/unicode.hpp"

#include <algorithm>

namespace qv::vault {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

std::string_view skip_byte_order_mark(std::string_view text) noexcept {
    return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// Only a view is stored, so the text must outlive the reader. Positions count from after the mark.
CsvReader::CsvReader(std::string_view text) : m_text(skip_byte_order_mark(text)) {}

// A line of nothing but white space (by the Unicode definition) counts as
// blank: a file of only white space is no header row, and no stray line of
// spaces becomes an untitled item.
std::size_t CsvReader::blank_line_length() const {
    // The read position must be inside the text; next checks that before it calls. Most lines are
    // settled by this one byte. A byte of 0x80 or more may begin a Unicode space, such as C2 A0
    // for the no-break space, so such a line is examined whole.
    const char first = m_text[m_at];
    if (first != ' ' && first != '\t' && first != '\v' && first != '\f' &&
        static_cast<unsigned char>(first) < 0x80) {
        return 0;
    }
    const std::size_t end = std::min(m_text.find_first_of("\r\n", m_at), m_text.size());
    const std::string_view line = m_text.substr(m_at, end - m_at);
    // next calls this only when not at a line end, so a blank line has a length of at least 1 and
    // 0 can mean "not blank".
    return trim_unicode_space(line).empty() ? line.size() : 0;
}

bool CsvReader::next(std::vector<std::string>& cells) {
    const std::size_t size = m_text.size();
    // Blank lines are skipped only between records, so those inside a quoted cell survive. In "
    // \n\na" the position goes from 0 to 2, 3 and 4, where the record begins.
    while (m_at < size) {
        if (is_line_end(m_text[m_at])) {
            ++m_at;
        } else if (const std::size_t blank = blank_line_length(); blank > 0) {
            m_at += blank;
        } else {
            break;
        }
    }
    if (m_at >= size) {
        return false;
    }

    std::size_t count = 0;
    const auto new_cell = [&]() -> std::string& {
        // Cells past the bound are still parsed, so that the end of the record is found, but each
        // overwrites the last one in m_spare.
        if (count == kMaxCsvCells) {
            m_spare.clear();
            return m_spare;
        }
        if (count == cells.size()) {
            cells.emplace_back();
        }
        std::string& cell = cells[count++];
        cell.clear();
        return cell;
    };
    // Each round reads one cell and needs the position to be inside the text, which the checks
    // before the loop and after a comma ensure.
    for (;;) {
        std::string& cell = new_cell();
        if (m_text[m_at] == '"') {
            ++m_at;
            for (;;) {
                const std::size_t quote = m_text.find('"', m_at);
                if (quote == std::string_view::npos) {
                    cell.append(m_text.substr(m_at));
                    m_at = size;
                    break;
                }
                cell.append(m_text.substr(m_at, quote - m_at));
                m_at = quote + 1;
                // Two quotes in a row stand for one and the cell goes on: "a""b" in quotes gives
                // a"b. A lone quote closes the cell.
                if (m_at < size && m_text[m_at] == '"') {
                    cell.push_back('"');
                    ++m_at;
                    continue;
                }
                break;
            }
        }
        // An unquoted cell, or what stands after a closing quote.
        const std::size_t stop = std::min(m_text.find_first_of(",\r\n", m_at), size);
        cell.append(m_text.substr(m_at, stop - m_at));
        m_at = stop;

        if (m_at >= size) {
            break;
        }
        const char separator = m_text[m_at++];
        if (separator == ',') {
            if (m_at >= size) {
                // A comma at the very end still opens one last, empty cell.
                new_cell();
                break;
            }
            continue;
        }
        if (separator == '\r' && m_at < size && m_text[m_at] == '\n') {
            ++m_at;
        }
        break;
    }
    // Drops cells left over from a longer record before: after five cells, a record of two must
    // not show the old last three.
    cells.resize(count);
    return true;
}

void append_csv_record(std::string& out, std::initializer_list<std::string_view> cells) {
    bool first = true;
    for (const std::string_view cell : cells) {
        if (!first) {
            out.push_back(',');
        }
        // A flag, not a look at the output, decides on the comma, so an empty first cell keeps its
        // place: an empty cell and "1" give ",1".
        first = false;
        if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
            out.append(cell);
            continue;
        }
        out.push_back('"');
        for (const char c : cell) {
            if (c == '"') {
                out.push_back('"');
            }
            out.push_back(c);
        }
        out.push_back('"');
    }
    out.push_back('\n');
}

}  // namespace qv::vault
