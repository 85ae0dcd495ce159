/*
 * Reads CSV text into records of cells and writes records back, checking both against exact text.
 * The reader hands out one record per call of next() until it returns false, filling a vector that
 * the caller keeps. The last test feeds the writer's output to the reader, so the quoting of one
 * must match the unquoting of the other.
 */
#include "vault/transfer/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::vault::append_csv_record;
using qv::vault::CsvReader;

using Records = std::vector<std::vector<std::string>>;

// Copies the cells of each record, because the next call fills the same vector again.
Records read_all(std::string_view text) {
    CsvReader reader(text);
    Records records;
    std::vector<std::string> cells;
    while (reader.next(cells)) {
        records.push_back(cells);
    }
    return records;
}

TEST(CsvReader, ReadsTheDialect) {
    const std::string bom = "\xEF\xBB\xBF";
    // LF, CRLF and a lone CR end a record, except inside quotes, where they are kept as they are.
    // Lines of nothing but white space are skipped, Unicode spaces included, but a comma or a
    // quoted cell makes a record even if it is empty. A quote opens a quoted cell at the very
    // start of the cell alone; text after the closing quote is joined on, so "c"d gives cd. One
    // byte order mark is dropped at the start of the text and nowhere else.
    const struct {
        std::string text;
        Records records;
    } cases[] = {
        {"", {}},
        {"\n\r\n\r", {}},
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r1,2", {{"a", "b"}, {"1", "2"}}},
        {"a\n\n\r\n\nb\n", {{"a"}, {"b"}}},
        {"  \n\t\xC2\xA0\r\n\xE3\x80\x80", {}},
        {"a\n \t \nb", {{"a"}, {"b"}}},
        {" ,x\n  \"q\"", {{" ", "x"}, {"  \"q\""}}},
        {"\" \"\n", {{" "}}},
        {"no line end", {{"no line end"}}},
        {"a,\n,\n", {{"a", ""}, {"", ""}}},
        {"a,", {{"a", ""}}},
        {",", {{"", ""}}},
        {"\"\"", {{""}}},
        {"\"a,b\",c", {{"a,b", "c"}}},
        {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"\"two\nlines\",\"cr\r\nlf\"\nnext", {{"two\nlines", "cr\r\nlf"}, {"next"}}},
        {"a\"b,\"c\"d", {{"a\"b", "cd"}}},
        {"\"open to the end,\nstill", {{"open to the end,\nstill"}}},
        {" \"spaced\" ,x", {{" \"spaced\" ", "x"}}},
        {"  padded  ,\t", {{"  padded  ", "\t"}}},
        {"short\na,b,c,d\n", {{"short"}, {"a", "b", "c", "d"}}},
        {bom + "name,url\n", {{"name", "url"}}},
        {bom + "\"name\"", {{"name"}}},
        {"x\n" + bom + "y", {{"x"}, {bom + "y"}}},
        {bom + bom + "z", {{bom + "z"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_all(c.text), c.records) << c.text;
    }
}

TEST(CsvReader, ReusesTheCellsOfTheCallerAndDropsLeftovers) {
    // The second record is shorter than the first, so b and c would remain if the vector were not
    // cut down to one cell.
    CsvReader reader("a,b,c\nd\n");
    std::vector<std::string> cells;
    ASSERT_TRUE(reader.next(cells));
    EXPECT_EQ(cells.size(), 3u);
    ASSERT_TRUE(reader.next(cells));
    EXPECT_EQ(cells, std::vector<std::string>{"d"});
    // The line end after d closes its record and does not begin an empty one.
    EXPECT_FALSE(reader.next(cells));
}

// A line of commas must not become millions of cells: past the bound the
// cells are read over, and the next record starts where it should.
TEST(CsvReader, KeepsAtMostTheBoundOfCellsOfARecord) {
    // Three times the bound in commas would make that many cells plus one.
    const std::string wide = std::string(3 * qv::vault::kMaxCsvCells, ',') + "\nnext,row\n";
    const Records records = read_all(wide);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size(), qv::vault::kMaxCsvCells);
    EXPECT_EQ(records[1], (std::vector<std::string>{"next", "row"}));
}

TEST(CsvWriter, QuotesOnlyCellsThatNeedIt) {
    // A comma, a quote, LF or CR calls for quotes, and a quote inside is doubled. Outer spaces,
    // tabs and non-ASCII text go out bare, which the reader keeps unchanged.
    const struct {
        std::initializer_list<std::string_view> cells;
        std::string text;
    } cases[] = {
        {{"a", "b"}, "a,b\n"},
        {{"", "", ""}, ",,\n"},
        {{"a,b"}, "\"a,b\"\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
        {{"line\nfeed", "carriage\rreturn"}, "\"line\nfeed\",\"carriage\rreturn\"\n"},
        {{" spaces ", "tab\t", "naïve"}, " spaces ,tab\t,naïve\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_csv_record(out, c.cells);
        EXPECT_EQ(out, c.text);
    }
}

TEST(CsvWriter, WhatItWritesReadsBack) {
    // Holds the cells that are easiest to lose: empty, blank, a bare line end and a lone quote,
    // which is written as four quotes. Filled cells stand beside them, so the reader does not skip
    // the record as a blank line.
    const std::vector<std::string> cells = {"", "1", "a,b", "\"quoted\"", "x\ny", "\r", "\"", " "};
    std::string out;
    append_csv_record(
        out, {cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7]});
    // A second record shows that the first one ended where it should, despite the line ends inside
    // its cells.
    append_csv_record(out, {"last"});
    EXPECT_EQ(read_all(out), (Records{cells, {"last"}}));
}

}  // namespace
