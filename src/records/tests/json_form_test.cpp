// The rules every record follows: what the document path accepts and
// refuses, the value path's messages, and the two written forms.

#include "records/detail/schema.hpp"
#include "records/item_record.hpp"
#include "records/json_writer.hpp"
#include "records/meta.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qv::records;
using qv::records::testing::bytes;
using qv::records::testing::read_outcome;
using qv::records::testing::value;
using qv::records::testing::without_position;

const std::string kNote = R"({"kind":"note","title":"x"})";

struct DocumentCase {
    std::string input;
    // Empty: accepted as the note titled x. Otherwise the message before
    // its position.
    std::string refused;
};

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::vector<DocumentCase> document_cases() {
    const std::string bom = "\xEF\xBB\xBF";
    return {
        // whitespace and what may stand around the value
        {kNote, ""},
        {" \t\r\n" + kNote + "\n  \r\t", ""},
        {R"( { "kind" : "note" , "title" : "x" } )", ""},
        {"", "EOF while parsing a value"},
        {" \n\t ", "EOF while parsing a value"},
        {bom + kNote, "expected value"},
        {kNote + "x", "trailing characters"},
        {kNote + kNote, "trailing characters"},
        {kNote + "\f", "trailing characters"},
        {kNote + "// note", "trailing characters"},
        {kNote + "/* note */", "trailing characters"},
        {kNote + std::string(1, '\0'), "trailing characters"},
        {kNote + std::string("\n\0", 2), "trailing characters"},
        {"\f" + kNote, "expected value"},
        // extra members, whatever they hold, are skipped
        {R"({"kind":"note","x":{"a":[1,[2,{"b":null}]],"c":null},"title":"x"})", ""},
        {R"({"kind":"note","title":"x","Title":5,"TITLE":[]})", ""},
        {R"({"kind":"note","title":"x","n":1e308,"m":-0.5,"k":-12})", ""},
        {R"({"kind":"note","title":"x","s":"\ud83d\ude00 \u00e9 \/"})", ""},
        {R"({"id":"3f1c","kind":"note","title":"x"})", ""},
        // array form
        {R"([1,"note","x"])", ""},
        {R"([1,"note","x","","","","","",[],[],[],false,false,"",0,0])", ""},
        {R"([1,"note","x","","","","","",[],[],[],false,false,"",0,0,0])", "trailing characters"},
        {R"([1,"note","x","","","","","",[],[],[],false,false,"",0,0,])", "trailing comma"},
        // strict JSON
        {R"({"kind":"note","title":"x",})", "trailing comma"},
        {R"({"kind":"note","title":"x","t":[1,]})", "trailing comma"},
        {R"({"kind":"note","title":"x","t":[1 , ]})", "trailing comma"},
        {R"({'kind':'note','title':'x'})", "key must be a string"},
        {R"({kind:"note",title:"x"})", "key must be a string"},
        {R"({"kind":"note","title":"x","n":NaN})", "expected value"},
        {R"({"kind":"note","title":"x","n":Infinity})", "expected value"},
        {R"({"kind":"note","title":"x","n":01})", "invalid number"},
        {R"({"kind":"note","title":"x","n":-01})", "invalid number"},
        {R"({"kind":"note","title":"x","n":-})", "invalid number"},
        {R"({"kind":"note","title":"x","n":1.})", "invalid number"},
        {R"({"kind":"note","title":"x","n":1e400})", "number out of range"},
        {"{\"kind\":\"note\",\"title\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {std::string("{\"kind\":\"note\",\"title\":\"a\0b\"}", 27),
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {std::string("{\"kind\":\"note\",\0\"title\":\"x\"}", 28), "expected value"},
        {R"({"kind":"note","title":"\x"})", "invalid escape"},
        {R"({"kind":"note","title":"\u12"})", "unexpected end of hex escape"},
        {R"({"kind":"note","title":"\ud800"})", "lone leading surrogate in hex escape"},
        {R"({"kind":"note","title":"\ud800x"})", "lone leading surrogate in hex escape"},
        {"{\"kind\":\"note\",\"title\":\"\xFF\"}", "invalid unicode code point"},
        {"{\"kind\":\"note\",\"title\":\"\xC0\xAF\"}", "invalid unicode code point"},
        {"{\"kind\":\"note\",\"title\":\"\xED\xA0\x80\"}", "invalid unicode code point"},
        {R"({"kind":"note","title":"x")", "EOF while parsing an object"},
        {R"({"kind":"note","title":"x)", "EOF while parsing a string"},
        {R"([1,"note")", "EOF while parsing a list"},
        {R"({"kind":"note" "title":"x"})", "expected `,` or `}`"},
        {R"({"kind" "note","title":"x"})", "expected `:`"},
        {R"([1 "note","x"])", "expected `,` or `]`"},
        {R"({"kind":"note","title":tru})", "expected ident"},
        {R"({"kind":"note","title":nul})", "expected ident"},
        {R"({"kind":"note","title":"x","n":1e-400})", ""},
        {R"({"kind":"note","title":"x","t":[null,\]})", "expected value"},
        {R"({"kind":"note","title":"x\u12)", "EOF while parsing an object"},
        // the words are the reader's own, whatever the input's texts say
        {R"({"kind":"note","title":"x","t":"4 hex digits \q"})", "invalid escape"},
        {R"({"kind":"note","title":"x" "while parsing array"})", "expected `,` or `}`"},
        // repeated keys
        {R"({"kind":"note","title":"x","kind":"note"})", "duplicate field `kind`"},
        {R"({"kind":"note","title":"x","x":1,"x":2})", ""},
        // nesting: 127 levels counting the record itself, not 128
        {R"({"kind":"note","title":"x","x":)" + nested(126) + "}", ""},
        {R"({"kind":"note","title":"x","x":)" + nested(127) + "}", "recursion limit exceeded"},
        {R"({"kind":"note","title":"x","x":)" + std::string(100000, '['),
         "recursion limit exceeded"},
        {std::string(100000, '['), "invalid type: sequence, expected u8"},
        {std::string(100000, '{'), "key must be a string"},
    };
}

TEST(DocumentPath, AcceptsAndRefusesAsStrictJson) {
    for (const auto& c : document_cases()) {
        SCOPED_TRACE(c.input.substr(0, 120));
        const auto read = parse_item_record(bytes(c.input));
        if (c.refused.empty()) {
            ASSERT_TRUE(read.ok()) << read.error();
            EXPECT_EQ(read->kind, ItemKind::note);
            EXPECT_EQ(read->title, "x");
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(without_position(read.error()), c.refused) << read.error();
            EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
        }
    }
}

// The reader of the documents the program writes itself and the strict
// parser it leaves the rest to give the same record, texts byte for byte,
// whichever of them reads it: escapes, UTF-8 of every length, the largest
// numbers either takes, and what only the strict parser reads (a minus
// sign, a fraction, an exponent, an escaped surrogate pair).
TEST(DocumentPath, ReadsEveryTextAndNumberAsTheValuePath) {
    const std::vector<std::string> documents = {
        R"({"kind":"login","title":"x","username":"a\"b\\c\/d","password":"\b\f\n\r\t"})",
        R"({"kind":"login","title":"\u0041\u00e9\u20ac\uFFFF\u0000.","url":"\u007f"})",
        "{\"kind\":\"login\",\"title\":\"\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9F\x98\x80"
        "\xF4\x8F\xBF\xBF\x7F\",\"notes\":\"\xEF\xBF\xBD\"}",
        R"({"kind":"login","title":"x\\","password":"\\u0041 and \"quoted\""})",
        R"({"kind":"login","title":"","created_at":0,"updated_at":9999999999999999999})",
        R"({"kind":"login","title":"x","created_at":18446744073709551615})",
        R"({"kind":"login","title":"x","n":18446744073709551616,"m":123456789012345678901})",
        R"({"kind":"login","title":"x","n":-12,"m":1.5,"e":2E+3,"z":-0})",
        R"({"kind":"login","title":"\ud83d\ude00 x","password":"p\ud83d\ude00"})",
        " {\r\n\t\"kind\" : \"card\" ,\"title\":\"x\" , \"tags\" : [ \"a\" , \"b\" ] ,"
        " \"custom\":[{\"label\":\"PIN\",\"value\":\"1\\n2\",\"secret\":true}] ,"
        " \"favorite\" : false , \"archived\":true, \"x\":{\"y\":[null,true,{}]} } ",
        R"([1,"note","x\ty","u","p\"w","https://a","n","",[],[],["t"],true,false,"f",1,2])",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const auto read = parse_item_record(bytes(document));
        ASSERT_TRUE(read.ok()) << read.error();
        const auto from_value = item_record_from_value(value(document));
        ASSERT_TRUE(from_value.ok()) << from_value.error();
        EXPECT_EQ(*read, *from_value);
    }
}

// What the program writes itself is read by the direct reader, not left to
// the strict parser: escapes, UTF-8, control characters and large stamps
// included.
TEST(DocumentPath, TheProgramsOwnRecordsAreReadDirectly) {
    ItemRecord record;
    record.kind = ItemKind::login;
    record.title = "\xC3\x89picerie \"du coin\"";
    record.password = "p\\w\x01\x1f\t";
    record.notes = "line one\nline two \xF0\x9F\x98\x80";
    record.custom = {{"PIN", "1234", true}};
    record.tags = {"a", "b"};
    record.created_at = 18'446'744'073'709'551'615u;
    const std::vector<std::uint8_t> json = item_record_to_json(record);
    const std::string_view text(reinterpret_cast<const char*>(json.data()), json.size());
    ItemRecord read;
    detail::RootFrame<ItemRecord> root(&read);
    EXPECT_TRUE(detail::read_document_directly(text, root, detail::kMaxValues)) << text;
    EXPECT_EQ(read, record);
}

// Many tiny values could make a document cost many times its size; past
// the bound the reader refuses it rather than build it. (The bound of the
// program is kMaxValues; a small one keeps the test quick.)
TEST(DocumentPath, RefusesMoreValuesThanTheBound) {
    using qv::records::detail::read_text;
    // The record, its two members, the array and four tags: eight values.
    const std::string text = R"({"kind":"note","title":"x","tags":["a","b","c","d"]})";
    EXPECT_TRUE((read_text<qv::records::ItemRecord>(text, 8).ok()));
    const auto past = read_text<qv::records::ItemRecord>(text, 7);
    ASSERT_FALSE(past.ok());
    EXPECT_NE(past.error().find("too many values"), std::string::npos) << past.error();
    static_assert(qv::records::detail::kMaxValues >= 4'000'000,
                  "an export of a large vault must still read");
}

TEST(DocumentPath, MessagesCarryLineAndColumn) {
    EXPECT_EQ(parse_item_record(bytes(kNote + "x")).error(),
              "trailing characters at line 1 column 28");
    EXPECT_EQ(parse_item_record(bytes("\xEF\xBB\xBF" + kNote)).error(),
              "expected value at line 1 column 1");
    const auto dup = parse_item_record(bytes("{\n  \"kind\": \"note\",\n  \"kind\": \"card\"\n}"));
    EXPECT_EQ(without_position(dup.error()), "duplicate field `kind`");
    EXPECT_NE(dup.error().find(" at line 3 column "), std::string::npos) << dup.error();
}

// The same argument parsed by the command layer keeps the last of two equal
// keys, so the value path never meets a duplicate.
TEST(ValuePath, RepeatedKeyTakesTheLastValue) {
    const auto read = item_record_from_value(value(R"({"kind":"note","title":"a","title":"b"})"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->title, "b");
}

TEST(AllPaths, ExtraMembersReadLikeTheirAbsence) {
    const std::string with_extra =
        R"({"x":{"a":[[1,2],{"b":[null]}],"c":null},"kind":"note","title":"x"})";
    const auto from_bytes = parse_item_record(bytes(with_extra));
    const auto from_text = parse_item_record_list("[" + with_extra + "]");
    const auto from_value = item_record_from_value(value(with_extra));
    const auto plain = parse_item_record(bytes(kNote));
    ASSERT_TRUE(from_bytes.ok() && from_text.ok() && from_value.ok() && plain.ok());
    EXPECT_EQ(*from_bytes, *plain);
    ASSERT_EQ(from_text->size(), 1U);
    EXPECT_EQ(from_text->front(), *plain);
    EXPECT_EQ(*from_value, *plain);
}

TEST(AllPaths, KeysDifferingOnlyInCaseNameNoField) {
    const std::string input = R"({"kind":"note","Title":"x"})";
    EXPECT_EQ(without_position(parse_item_record(bytes(input)).error()), "missing field `title`");
    EXPECT_EQ(item_record_from_value(value(input)).error(), "missing field `title`");
}

// The value path's messages reach the user inside the command layer's
// argument error, so they are fixed word for word.
struct ValueCase {
    std::string input;
    std::string message;
};

TEST(ValuePath, MessagesAreExact) {
    const std::vector<ValueCase> cases = {
        {R"({"kind":"note","title":null})", "invalid type: null, expected a string"},
        {R"({"kind":"note","title":"x","created_at":"5"})",
         R"(invalid type: string "5", expected u64)"},
        {R"({"kind":"note","title":"x","favorite":1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"kind":"note","title":"x","favorite":"true"})",
         R"(invalid type: string "true", expected a boolean)"},
        {R"({"kind":"note","title":"x","created_at":-1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"kind":"note","title":"x","schema":256})",
         "invalid value: integer `256`, expected u8"},
        {R"({"kind":"note","title":"x","schema":1.0})",
         "invalid type: floating point `1.0`, expected u8"},
        {R"({"kind":"note","title":"x","schema":1e2})",
         "invalid type: floating point `100.0`, expected u8"},
        {R"({"kind":"note","title":"x","updated_at":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {R"({"kind":"note","title":"x","tags":{}})", "invalid type: map, expected a sequence"},
        {R"({"kind":"note","title":"x","tags":[true]})",
         "invalid type: boolean `true`, expected a string"},
        {R"({"kind":"note","title":"x","schema":"a\"b\\c\n\u001b"})",
         R"(invalid type: string "a\"b\\c\n\u001b", expected u8)"},
        {R"("x")", R"(invalid type: string "x", expected struct ItemRecord)"},
        {R"(null)", "invalid type: null, expected struct ItemRecord"},
        {R"(12)", "invalid type: integer `12`, expected struct ItemRecord"},
        {R"([1,"note","x","","","","","",[],[],[],false,false,"",0,0])", ""},
        {R"([1,"note","x","","","","","",[],[],[],false,false,"",0,0,0])",
         "invalid length 17, expected fewer elements in array"},
        {R"([1,"note","x","","","","","",[],[],[],false,false,"",0,-1,0])",
         "invalid value: integer `-1`, expected u64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_TRUE(read_outcome(item_record_from_value(value(c.input)), c.message));
    }
}

// The document path refuses the same values with the same words, followed by
// a position.
TEST(DocumentPath, TypeRulesMatchTheValuePath) {
    const std::vector<std::string> inputs = {
        R"({"kind":"note","title":null})",
        R"({"kind":"note","title":"x","created_at":"5"})",
        R"({"kind":"note","title":"x","favorite":1})",
        R"({"kind":"note","title":"x","created_at":-1})",
        R"({"kind":"note","title":"x","schema":256})",
        R"({"kind":"note","title":"x","schema":1.0})",
        R"({"kind":"note","title":"x","updated_at":18446744073709551616})",
        R"({"kind":"note","title":"x","tags":{}})",
        R"("x")",
        R"(null)",
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        const auto by_value = item_record_from_value(value(input));
        const auto by_bytes = parse_item_record(bytes(input));
        ASSERT_FALSE(by_value.ok());
        ASSERT_FALSE(by_bytes.ok());
        EXPECT_EQ(without_position(by_bytes.error()), by_value.error());
    }
}

// ---------------------------------------------------------------- writing

struct EscapeCase {
    std::string text;
    std::string written;
};

TEST(Writer, EscapesOnlyWhatJsonNeeds) {
    const std::vector<EscapeCase> cases = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x01\x1b\x1f", R"("\u0001\u001b\u001f")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"/ \x7f \xC3\xA9 \xF0\x9F\x98\x80", "\"/ \x7f \xC3\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.written);
    }
}

// Long texts are scanned a word of eight bytes at a time: a byte that needs
// an escape, or begins a longer UTF-8 sequence, is met at every place of a
// word, after runs of every length, both by the writer and by the reader.
TEST(Writer, EveryByteThatEndsAPlainRunAtEveryPlaceOfAWord) {
    const std::vector<EscapeCase> stops = {
        {"\"", R"(\")"},
        {"\\", R"(\\)"},
        {"\n", R"(\n)"},
        {"\x1f", R"(\u001f)"},
        {std::string(1, '\0'), R"(\u0000)"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"\x7f ~", "\x7f ~"},  // the last two run on
    };
    for (const auto& stop : stops) {
        for (std::size_t before = 0; before <= 17; ++before) {
            const std::string text = std::string(before, 'a') + stop.text + std::string(9, 'z');
            std::string out;
            append_json_string(out, text);
            EXPECT_EQ(out,
                      "\"" + std::string(before, 'a') + stop.written + std::string(9, 'z') + "\"")
                << before;
            ItemRecord record;
            record.title = text;
            const auto back = parse_item_record(item_record_to_json(record));
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back->title, stop.text == "\xFF" ? std::string(before, 'a') + stop.written +
                                                             std::string(9, 'z')
                                                       : text)
                << before;
        }
    }
}

// Text from outside (an import, a peer's record read by some other path)
// may not be UTF-8; the writer must still produce a string that reads back.
TEST(Writer, ReplacesInvalidUtf8WithReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<EscapeCase> cases = {
        {"\xFF", "\"" + fffd + "\""},
        {"a\x80z", "\"a" + fffd + "z\""},
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},             // overlong: no valid lead
        {"\xE2\x82", "\"" + fffd + "\""},                    // cut short: one replacement
        {"\xE2\x82x", "\"" + fffd + "x\""},                  // cut short before ASCII
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},  // encoded surrogate
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
        {"\xF0\x9F\x98", "\"" + fffd + "\""},
        {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.written);
    }

    ItemRecord bad;
    bad.title = "caf\xE9";
    bad.tags = {"\xFF\xFE"};
    const auto plaintext = item_record_to_json(bad);
    const auto back = parse_item_record(plaintext);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->title, "caf" + fffd);
    EXPECT_EQ(back->tags, std::vector<std::string>{fffd + fffd});
    const auto export_back = parse_item_record_list(write_item_list_pretty({bad}));
    ASSERT_TRUE(export_back.ok()) << export_back.error();
    EXPECT_EQ(export_back->front(), *back);
}

TEST(Writer, PrettyListOfOneRecordFramesItsLines) {
    std::string out;
    JsonWriter pretty(out, JsonWriter::Style::pretty);
    pretty.begin_array();
    pretty.begin_object();
    pretty.key("a");
    pretty.begin_array();
    pretty.end_array();
    pretty.key("b");
    pretty.text("");
    pretty.end_object();
    pretty.end_array();
    EXPECT_EQ(out, "[\n  {\n    \"a\": [],\n    \"b\": \"\"\n  }\n]");

    std::string empty;
    JsonWriter empty_list(empty, JsonWriter::Style::pretty);
    empty_list.begin_array();
    empty_list.end_array();
    EXPECT_EQ(empty, "[]");
}

}  // namespace
