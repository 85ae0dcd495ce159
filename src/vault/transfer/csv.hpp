// The CSV dialect of import and export: cells separated by commas, double
// quotes around a cell that holds commas, quotes or line breaks, a quote
// inside such a cell written twice.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

// The text after a UTF-8 byte-order mark at its very start; every importer
// skips one there (editors on some systems put it before any text file).
std::string_view skip_byte_order_mark(std::string_view text) noexcept;

// Reads records one by one from text held by the caller. It never fails:
// every text is some sequence of records.
//  - a record ends at LF, CR or CRLF; lines with nothing on them, or only
//    white space, are no records;
//  - a UTF-8 byte-order mark at the very start is skipped;
//  - a cell that begins with a quote runs to the next lone quote and may hold
//    commas and line breaks (kept as they are); what follows the closing
//    quote up to the next comma or line end is added to the cell as it
//    stands; an unclosed quote runs to the end of the text;
//  - a quote anywhere else is an ordinary character;
//  - records may have any number of cells; nothing is trimmed; only the
//    first kMaxCsvCells of a record are kept (no file of ours has a tenth of
//    that many columns, and a line of commas must not become millions of
//    cells).
inline constexpr std::size_t kMaxCsvCells = 1024;

class CsvReader final {
public:
    explicit CsvReader(std::string_view text);

    // The next record's cells into `cells` (replacing what it held; its
    // strings are reused); false at the end of the text.
    bool next(std::vector<std::string>& cells);

private:
    // The length of the line at the read position when it is blank, else 0.
    std::size_t blank_line_length() const;

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string m_spare;  // takes the cells past the bound
};

// Appends one record: the cells joined by commas, each quoted only when it
// holds a comma, a quote, a CR or an LF, then one LF.
void append_csv_record(std::string& out, std::initializer_list<std::string_view> cells);

}  // namespace qv::vault
