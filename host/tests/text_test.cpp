/*
 * Checks the text rules applied to outside input and to error replies: UTF-8 validity, trimming of
 * Unicode white space, JSON quoting and the error object built for the browser. Each rule has a
 * table of input and expected output, with the edge cases written as raw bytes. The trimming and
 * quoting cases use valid UTF-8 only, as those functions require.
 */
#include "text.hpp"
#include "replies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using qv::host::error_reply;
using qv::host::is_valid_utf8;
using qv::host::json_quote;
using qv::host::trim_white_space;
using qv::host::trim_white_space_end;

TEST(HostText, TellsValidUtf8) {
    const struct {
        // A std::string, so that the row with the s suffix keeps its NUL and the bytes after it; a
        // plain literal would end at the NUL.
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"Card \xE2\x80\xA2", true},
        {"\xF0\x9F\x94\x91", true},  // U+1F511
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xff", false},
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong '/'
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x80", false},          // cut short
        {"\xE2\x28\xA1", false},      // bad continuation
        {"a\x80z", false},            // lone continuation
        {"nul\0inside"s, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    }
}

TEST(HostText, TrimsUnicodeWhiteSpace) {
    const struct {
        // `both` is trimmed at the two ends; `end` keeps the white space in front.
        std::string text, both, end;
    } cases[] = {
        {"  8080  ", "8080", "  8080"},
        {"8080\r", "8080", "8080"},
        {"\t\v\f8080\n", "8080", "\t\v\f8080"},
        {"\xC2\x85\xC2\xA0x\xE3\x80\x80", "x", "\xC2\x85\xC2\xA0x"},      // U+0085, U+00A0, U+3000
        {"\xE2\x80\xA8x\xE2\x80\xA9\xE1\x9A\x80", "x", "\xE2\x80\xA8x"},  // U+2028, U+2029, U+1680
        {"a b", "a b", "a b"},
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
         "\xE2\x80\x8Bx\xE2\x80\x8B"},                     // U+200B is not white space
        {"\xE2\x80\xA2", "\xE2\x80\xA2", "\xE2\x80\xA2"},  // a bullet is not either
        {" \r\n", "", ""},
        {"", "", ""},
    };
    // U+200B and the bullet share their first two bytes, E2 80, with the white space U+2028, so
    // trimming has to judge whole characters and not single bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.both) << c.text;
        EXPECT_EQ(trim_white_space_end(c.text), c.end) << c.text;
    }
}

TEST(HostText, QuotesJsonStrings) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", R"("")"},
        {"Quorvane Vault is not running.", R"("Quorvane Vault is not running.")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t", R"("\n\r\t")"},
        {"\x01\x1f\b\f"s + "\0"s, R"("\u0001\u001f\u0008\u000c\u0000")"},
        {"\x7f/\xE2\x80\xA2", "\"\x7f/\xE2\x80\xA2\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quote(c.text), c.quoted);
    }
}

TEST(HostText, WritesTheErrorObjectWithOkFirst) {
    EXPECT_EQ(error_reply("bad bridge file"), R"({"ok":false,"error":"bad bridge file"})");
    // The fixed parts take 21 characters and the quoted 15-letter text 17, which makes 38. The
    // size pins down that no white space is added.
    EXPECT_EQ(error_reply("bad bridge file").size(), 38u);
    EXPECT_EQ(error_reply("no app data dir").size(), 38u);
    EXPECT_EQ(error_reply("say \"hi\""), R"({"ok":false,"error":"say \"hi\""})");
}

}  // namespace
