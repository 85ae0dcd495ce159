// Items, their kinds, custom fields and attachment references.

#include "records/item_record.hpp"
#include "records/json_writer.hpp"
#include "records/values.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qv::records;
using qv::records::testing::bytes;
using qv::records::testing::read_outcome;
using qv::records::testing::value;
using qv::records::testing::without_position;

// The writer appends to its argument, so each call starts from an empty string to get exactly one
// record.
std::string compact(const ItemRecord& record) {
    std::string out;
    write_item_record(record, out);
    return out;
}

// ---------------------------------------------------------------- goldens

TEST(ItemRecordGolden, CompactFormWritesEveryFieldInOrder) {
    // Only kind and title are set, so the golden also pins the defaults: schema 1, empty strings
    // and lists, false flags and zero times. A new field or a changed order breaks it.
    ItemRecord record;
    record.kind = ItemKind::login;
    record.title = "x";
    const std::string golden =
        R"({"schema":1,"kind":"login","title":"x","username":"","password":"","url":"","notes":"","totp":"","custom":[],"attachments":[],"tags":[],"favorite":false,"archived":false,"folder":"","created_at":0,"updated_at":0})";
    // Three ways of writing must agree byte for byte: the appending writer, the general result
    // writer and the plaintext form, whose bytes are copied into a string for the comparison.
    EXPECT_EQ(compact(record), golden);
    EXPECT_EQ(write_result(record), golden);
    const auto plaintext = item_record_to_json(record);
    EXPECT_EQ(std::string(plaintext.begin(), plaintext.end()), golden);
}

TEST(ItemRecordGolden, NestedRecordsInCompactForm) {
    std::string field;
    write_custom_field({"Floor", "3", false}, field);
    EXPECT_EQ(field, R"({"label":"Floor","value":"3","secret":false})");

    // Passes through both the element writer and the general result writer, which must give the
    // same text.
    const Attachment lease{"att:0d7c9a52-5a4e-4c8e-9b38-2f6d1f0e4a11", "lease.pdf",
                           "application/pdf", 52311, "Documents"};
    const std::string golden =
        R"({"id":"att:0d7c9a52-5a4e-4c8e-9b38-2f6d1f0e4a11","name":"lease.pdf","mime":"application/pdf","size":52311,"category":"Documents"})";
    std::string out;
    write_attachment(lease, out);
    EXPECT_EQ(out, golden);
    EXPECT_EQ(write_result(lease), golden);
}

TEST(ItemRecordGolden, PrettyExportOfOneItem) {
    ItemRecord record;
    record.kind = ItemKind::login;
    record.title = "Bank";
    record.username = "ann@example.com";
    // The quote inside the password checks escaping; it has to come out as `\"` and read back as
    // one character.
    record.password = "s3cr\"t";
    record.url = "https://bank.example/";
    record.custom = {{"PIN", "1234", true}};
    record.attachments = {{"att:1", "card.png", "image/png", 2048, ""}};
    record.favorite = true;
    record.folder = "f1";
    record.created_at = 1700000000;
    // The largest 64-bit value. It must be written digit by digit, because a detour through double
    // would round it to 18446744073709551616.
    record.updated_at = 18446744073709551615U;
    // The line breaks and the two-space steps in this raw string are part of the expected output,
    // so reformatting it breaks the test.
    const std::string golden = R"([
  {
    "schema": 1,
    "kind": "login",
    "title": "Bank",
    "username": "ann@example.com",
    "password": "s3cr\"t",
    "url": "https://bank.example/",
    "notes": "",
    "totp": "",
    "custom": [
      {
        "label": "PIN",
        "value": "1234",
        "secret": true
      }
    ],
    "attachments": [
      {
        "id": "att:1",
        "name": "card.png",
        "mime": "image/png",
        "size": 2048,
        "category": ""
      }
    ],
    "tags": [],
    "favorite": true,
    "archived": false,
    "folder": "f1",
    "created_at": 1700000000,
    "updated_at": 18446744073709551615
  }
])";
    EXPECT_EQ(write_item_list_pretty({record}), golden);

    // Reads the same text back, which shows that the pretty form loses nothing, the escaped quote
    // and the largest integer included.
    const auto back = parse_item_record_list(golden);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, std::vector<ItemRecord>{record});
}

TEST(ItemRecordGolden, PrettyRecordAtTheWritersLevel) {
    ItemRecord record;
    record.kind = ItemKind::note;
    record.title = "n";
    record.tags = {"a", "b"};
    std::string out;
    JsonWriter pretty(out, JsonWriter::Style::pretty);
    write_item_record_pretty(record, pretty);
    // Here the record is the outermost value, so its members stand at two spaces and the tags at
    // four; in an export, inside the array, everything sits one step deeper.
    EXPECT_NE(out.find("\n  \"tags\": [\n    \"a\",\n    \"b\"\n  ],\n"), std::string::npos) << out;
    // The first 15 characters run exactly to the schema's digit. Together with the closing brace
    // as the last character, they show that nothing is written around the record.
    EXPECT_EQ(out.substr(0, 15), "{\n  \"schema\": 1");
    EXPECT_EQ(out.back(), '}');
}

TEST(ItemRecordExport, EmptyExportAndEmptyListLines) {
    EXPECT_EQ(write_item_list_pretty({}), "[]");
    ItemRecord record;
    record.title = "x";
    // An empty list stays on its member's line and is not opened over two lines. The four spaces
    // are one step for the array and one for the record.
    EXPECT_NE(write_item_list_pretty({record}).find("\n    \"tags\": [],\n"), std::string::npos);
}

// ---------------------------------------------------------------- reading

TEST(ItemRecordRead, AbsentFieldsTakeTheirDefaults) {
    const auto read = parse_item_record(bytes(R"({"kind":"note","title":"x"})"));
    ASSERT_TRUE(read.ok()) << read.error();
    // Built from the struct's own initial values, so the comparison fails if the reader and the
    // struct ever disagree about a default.
    ItemRecord expected;
    expected.kind = ItemKind::note;
    expected.title = "x";
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(read->schema, 1);
    // Members absent from the input are written out in full, so a record that is read and saved
    // again gains all 16 of them.
    EXPECT_EQ(
        compact(*read),
        R"({"schema":1,"kind":"note","title":"x","username":"","password":"","url":"","notes":"","totp":"","custom":[],"attachments":[],"tags":[],"favorite":false,"archived":false,"folder":"","created_at":0,"updated_at":0})");
}

TEST(ItemRecordRead, ZeroSchemaAndEmptyTitleAreKept) {
    // A zero or an empty string that is present is a value of its own; the reader must not swap it
    // for the default, which for schema is 1.
    const auto read = parse_item_record(bytes(R"({"schema":0,"kind":"login","title":""})"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->schema, 0);
    EXPECT_EQ(read->title, "");
    // 40 characters reach just past the empty title into the next key, proving that the title is
    // written and not left out.
    EXPECT_EQ(compact(*read).substr(0, 40), R"({"schema":0,"kind":"login","title":"","u)");
}

// The members the browser bridge writes, keys in ascending order.
TEST(ItemRecordRead, BridgeRecordWithSortedKeysReadsWithDefaults) {
    const std::string stored =
        R"({"created_at":5,"custom":[{"label":"cvv","value":"123"}],"kind":"card","password":"4111","schema":1,"title":"Visa","updated_at":6,"username":"A N"})";
    const auto read = parse_item_record(bytes(stored));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->kind, ItemKind::card);
    // The stored custom field has no `secret`, so it reads as false.
    EXPECT_EQ(read->custom, (std::vector<CustomField>{{"cvv", "123", false}}));
    EXPECT_EQ(read->created_at, 5U);
    EXPECT_EQ(read->updated_at, 6U);
    // Writing goes back to the declared order, schema first, however the keys were sorted in the
    // input. The 31 characters end inside the title key.
    EXPECT_EQ(compact(*read).substr(0, 31), R"({"schema":1,"kind":"card","titl)");
}

struct ReadCase {
    std::string input;
    // Empty: reads. Otherwise the message (document path: before its
    // position) on each path.
    std::string document;
    // Kept apart from `document` because the two paths can name different faults, or only one of
    // them may refuse, for the same input.
    std::string value;
    // Compared only when a case gives it and both paths read the input.
    std::optional<ItemKind> kind = std::nullopt;
};

// Runs one input through both readers, from raw bytes and from an already parsed value. The input
// itself must be valid JSON for the second path, so unfinished texts are tested separately.
void check(const ReadCase& c) {
    // Adds the input to each failure message; without it a failing row of a table could not be
    // told from the others.
    SCOPED_TRACE(c.input);
    const auto by_bytes = parse_item_record(bytes(c.input));
    const auto by_value = item_record_from_value(value(c.input));
    EXPECT_TRUE(read_outcome(by_bytes, c.document));
    EXPECT_TRUE(read_outcome(by_value, c.value));
    if (c.kind && by_bytes.ok() && by_value.ok()) {
        EXPECT_EQ(by_bytes->kind, *c.kind);
        EXPECT_EQ(by_value->kind, *c.kind);
    }
}

TEST(ItemRecordRead, RequiredFieldsAndForms) {
    // 16 is the number of members in the record, so adding a member changes this text.
    const std::string length_note = ", expected struct ItemRecord with 16 elements";
    // In the array form members go by position, and the length reported is the index of the first
    // required one that is missing. Schema has a default, so both `[]` and `[1]` fail with 1, at
    // kind, and `[1,"note"]` fails with 2, at title. `[1,"note","x"]` is enough, as the rest have
    // defaults. In the object form kind is missed before title, and unknown members such as `id`
    // are skipped. 255 is the top of schema's range, and 300 is refused rather than wrapped.
    const std::vector<ReadCase> cases = {
        {R"({"title":"x"})", "missing field `kind`", "missing field `kind`"},
        {R"({"kind":"login"})", "missing field `title`", "missing field `title`"},
        {R"({})", "missing field `kind`", "missing field `kind`"},
        {R"({"id":"5d0c","kind":"note","title":"x"})", "", ""},
        {R"([1,"note","x"])", "", "", ItemKind::note},
        {R"([])", "invalid length 1" + length_note, "invalid length 1" + length_note},
        {R"([1])", "invalid length 1" + length_note, "invalid length 1" + length_note},
        {R"([1,"note"])", "invalid length 2" + length_note, "invalid length 2" + length_note},
        {R"({"kind":"note","title":"x","created_at":-5})",
         "invalid value: integer `-5`, expected u64", "invalid value: integer `-5`, expected u64"},
        {R"({"kind":"note","title":"x","schema":300})", "invalid value: integer `300`, expected u8",
         "invalid value: integer `300`, expected u8"},
        {R"({"kind":"note","title":"x","schema":255,"updated_at":18446744073709551615})", "", ""},
        {R"({"kind":"note","title":"x","favorite":"true"})",
         R"(invalid type: string "true", expected a boolean)",
         R"(invalid type: string "true", expected a boolean)"},
        {R"(true)", "invalid type: boolean `true`, expected struct ItemRecord",
         "invalid type: boolean `true`, expected struct ItemRecord"},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

TEST(ItemRecordRead, KindForms) {
    const std::string variants = "expected one of `login`, `card`, `note`, `identity`";
    // A kind is either its exact lower-case name or a map with that name as the single key and
    // null as its value. For other shapes the paths part: the document reader stops with the bare
    // "expected value", while the value reader can name the type it found. Inside a map with one
    // key both give the same message again, as with `{"card":1}`.
    const std::vector<ReadCase> cases = {
        {R"({"kind":"login","title":"x"})", "", "", ItemKind::login},
        {R"({"kind":"card","title":"x"})", "", "", ItemKind::card},
        {R"({"kind":"note","title":"x"})", "", "", ItemKind::note},
        {R"({"kind":"identity","title":"x"})", "", "", ItemKind::identity},
        {R"({"kind":"Login","title":"x"})", "unknown variant `Login`, " + variants,
         "unknown variant `Login`, " + variants},
        {R"({"kind":"","title":"x"})", "unknown variant ``, " + variants,
         "unknown variant ``, " + variants},
        {R"({"kind":{"card":null},"title":"x"})", "", "", ItemKind::card},
        {R"({"kind":{"Card":null},"title":"x"})", "unknown variant `Card`, " + variants,
         "unknown variant `Card`, " + variants},
        {R"({"kind":{"card":1},"title":"x"})", "invalid type: integer `1`, expected unit",
         "invalid type: integer `1`, expected unit"},
        {R"({"kind":{"card":{}},"title":"x"})", "invalid type: map, expected unit",
         "invalid type: map, expected unit"},
        {R"({"kind":null,"title":"x"})", "expected value",
         "invalid type: null, expected string or map"},
        {R"({"kind":3,"title":"x"})", "expected value",
         "invalid type: integer `3`, expected string or map"},
        {R"({"kind":["card"],"title":"x"})", "expected value",
         "invalid type: sequence, expected string or map"},
        {R"({"kind":{"card":null,"note":null},"title":"x"})", "expected value",
         "invalid value: map, expected map with a single key"},
        {R"({"kind":{},"title":"x"})", "expected value",
         "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) {
        check(c);
    }
    // The text stops inside the map form before its closing brace, so the end of input is reported
    // and not a wrong kind. It goes through the document path alone, since no value can be made
    // from it.
    const auto unfinished = parse_item_record(bytes(R"({"kind":{"card":null)"));
    EXPECT_EQ(without_position(unfinished.error()), "EOF while parsing an object");
}

TEST(ItemRecordWrite, KindIsAlwaysWrittenAsItsName) {
    // Both spellings of a kind are read, but the map form is not kept: writing the record gives
    // the plain name.
    const auto read = parse_item_record(bytes(R"({"kind":{"identity":null},"title":"x"})"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_NE(compact(*read).find(R"("kind":"identity")"), std::string::npos);
    EXPECT_EQ(item_kind_name(ItemKind::card), "card");
    EXPECT_EQ(item_kind_variant("note"), ItemKind::note);
    // An unknown name is answered with an empty optional, and case counts.
    EXPECT_EQ(item_kind_variant("NOTE"), std::nullopt);
}

TEST(ItemRecordRead, ItemsArgument) {
    EXPECT_EQ(item_records_from_value(value(R"({})")).error(),
              "invalid type: map, expected a sequence");
    // One bad element fails the whole list, and the message is the element's own, without its
    // index.
    EXPECT_EQ(item_records_from_value(value(R"([{"kind":"note","title":"x"},"x"])")).error(),
              R"(invalid type: string "x", expected struct ItemRecord)");
    EXPECT_EQ(
        item_records_from_value(value(R"([{"kind":"note","title":"x"},{"title":"y"}])")).error(),
        "missing field `kind`");
    // An empty list is a success with no items, not an error.
    const auto empty = item_records_from_value(value("[]"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    // Object and array forms may be mixed within one list; in `[1,"card","y"]` the 1 is the
    // schema.
    const auto both =
        item_records_from_value(value(R"([{"kind":"note","title":"x"},[1,"card","y"]])"));
    ASSERT_TRUE(both.ok()) << both.error();
    ASSERT_EQ(both->size(), 2U);
    EXPECT_EQ((*both)[1].kind, ItemKind::card);
}

TEST(ItemRecordRead, ExportFileIsOneArrayOfRecords) {
    // Spaces and line breaks between the records and after the closing bracket are accepted, as a
    // file on disk tends to have them.
    const auto two = parse_item_record_list(
        "[\n  {\"kind\":\"note\",\"title\":\"a\"},\n  [1,\"login\",\"b\"]\n]\n");
    ASSERT_TRUE(two.ok()) << two.error();
    ASSERT_EQ(two->size(), 2U);
    EXPECT_EQ((*two)[1].title, "b");
    // A single record is not taken as a list of one; the outer array is required.
    EXPECT_EQ(without_position(parse_item_record_list(R"({"kind":"note","title":"a"})").error()),
              "invalid type: map, expected a sequence");
    EXPECT_EQ(
        without_position(parse_item_record_list(R"([{"kind":"note","title":"a"},{}])").error()),
        "missing field `kind`");
}

// ---------------------------------------------------------------- nested records

// One element of `custom` (or `attachments`) of an otherwise valid item.
std::string in_item(const std::string& member, const std::string& element) {
    // The element goes in as raw text, so in_item("custom", "[]") gives
    // `{"kind":"note","title":"x","custom":[[]]}`. Text holding several elements parted by commas
    // works too, and tests below use that.
    return R"({"kind":"note","title":"x",")" + member + R"(":[)" + element + "]}";
}

// Carries the same pair of messages as ReadCase, but for a nested element; the surrounding item is
// valid, so a failure can come only from the element.
struct NestedCase {
    std::string member;
    std::string element;
    std::string document;  // empty: reads
    std::string value;
};

// `secret` and `category` may be absent but not null, and the other members are required. By
// position, four elements are enough for an attachment and three are not, because size comes
// fourth. A size has to be written as an integer: 1e3 is refused although it is whole, and
// 18446744073709551616, one past the range, has already become a floating point number by the time
// its type is checked.
TEST(NestedRecords, CustomFieldAndAttachmentRules) {
    // The two message columns differ in three kinds of row. A repeated `label` is refused in the
    // document but reads from a value. With two wrong types the document reader meets `value`
    // first, as written, and the value reader meets `label` first. An element too many is
    // "trailing characters" in the document and a wrong length in a value.
    const std::vector<NestedCase> cases = {
        {"custom", R"({"label":"Floor","value":"3"})", "", ""},
        {"custom", R"({"value":"3","label":"Floor"})", "", ""},
        {"custom", R"({"label":"a","note":{"deep":[1,{"x":null}]},"value":"b"})", "", ""},
        {"custom", R"({"label":"a","Label":"b","value":"c"})", "", ""},
        {"custom", R"({"label":"a","value":"b","label":"c"})", "duplicate field `label`", ""},
        {"custom", R"({})", "missing field `label`", "missing field `label`"},
        {"custom", R"({"value":"b"})", "missing field `label`", "missing field `label`"},
        {"custom", R"({"label":"a"})", "missing field `value`", "missing field `value`"},
        {"custom", R"({"label":"a","value":"b","secret":null})",
         "invalid type: null, expected a boolean", "invalid type: null, expected a boolean"},
        {"custom", R"({"label":"a","value":"b","secret":1})",
         "invalid type: integer `1`, expected a boolean",
         "invalid type: integer `1`, expected a boolean"},
        {"custom", R"({"label":"a","value":"b","secret":"true"})",
         R"(invalid type: string "true", expected a boolean)",
         R"(invalid type: string "true", expected a boolean)"},
        {"custom", R"({"value":1,"label":2})", "invalid type: integer `1`, expected a string",
         "invalid type: integer `2`, expected a string"},
        {"custom", R"(["Floor","3"])", "", ""},
        {"custom", R"(["Floor"])", "invalid length 1, expected struct CustomField with 3 elements",
         "invalid length 1, expected struct CustomField with 3 elements"},
        {"custom", R"(["Floor","3",true,1])", "trailing characters",
         "invalid length 4, expected fewer elements in array"},
        {"custom", R"("Floor")", R"(invalid type: string "Floor", expected struct CustomField)",
         R"(invalid type: string "Floor", expected struct CustomField)"},
        {"attachments", R"({"id":"a","name":"n","mime":"m","size":0})", "", ""},
        {"attachments", R"({"id":"x1","name":"n","mime":"m","size":18446744073709551615})", "", ""},
        {"attachments", R"({"id":"a","name":"n","mime":"m"})", "missing field `size`",
         "missing field `size`"},
        {"attachments", R"({"id":"a","mime":"m"})", "missing field `name`", "missing field `name`"},
        {"attachments", R"({"id":"a","name":"n","mime":"m","size":-1})",
         "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
        {"attachments", R"({"id":"a","name":"n","mime":"m","size":1.5})",
         "invalid type: floating point `1.5`, expected u64",
         "invalid type: floating point `1.5`, expected u64"},
        {"attachments", R"({"id":"a","name":"n","mime":"m","size":1e3})",
         "invalid type: floating point `1000.0`, expected u64",
         "invalid type: floating point `1000.0`, expected u64"},
        {"attachments", R"({"id":"a","name":"n","mime":"m","size":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {"attachments", R"({"id":"a","name":"n","mime":"m","size":"5"})",
         R"(invalid type: string "5", expected u64)", R"(invalid type: string "5", expected u64)"},
        {"attachments", R"({"id":"a","name":"n","mime":"m","size":5,"category":null})",
         "invalid type: null, expected a string", "invalid type: null, expected a string"},
        {"attachments", R"(["a","n","m"])",
         "invalid length 3, expected struct Attachment with 5 elements",
         "invalid length 3, expected struct Attachment with 5 elements"},
        {"attachments", R"(["a","n","m",4])", "", ""},
    };
    for (const auto& c : cases) {
        // Wraps the element in a full item and uses the same check as whole records, so the
        // expected text shows that nested errors come up unchanged, with no path in front. The
        // kind is left unset and not compared.
        check({in_item(c.member, c.element), c.document, c.value});
    }
}

TEST(NestedRecords, DefaultsAreWrittenBackAndExtrasDropped) {
    // One string with two elements. The first has an unknown member to be dropped, the second an
    // empty label and value, which are valid because both are present.
    const auto read = parse_item_record(bytes(in_item(
        "custom", R"({"value":"3","extra":{"a":1},"label":"Floor"},{"label":"","value":""})")));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->custom, (std::vector<CustomField>{{"Floor", "3", false}, {"", "", false}}));
    // `secret` is in neither input element and still appears in the output, while `extra` is gone.
    EXPECT_NE(
        compact(*read).find(
            R"("custom":[{"label":"Floor","value":"3","secret":false},{"label":"","value":"","secret":false}])"),
        std::string::npos);

    // The members come in nearly reversed order and are matched by name, so 7 still lands in size.
    // The id needs no particular prefix to be read.
    const auto attachment = parse_item_record(
        bytes(in_item("attachments", R"({"size":7,"mime":"m","name":"n","id":"not-att"})")));
    ASSERT_TRUE(attachment.ok()) << attachment.error();
    EXPECT_EQ(attachment->attachments, (std::vector<Attachment>{{"not-att", "n", "m", 7, ""}}));
    EXPECT_NE(
        compact(*attachment)
            .find(
                R"("attachments":[{"id":"not-att","name":"n","mime":"m","size":7,"category":""}])"),
        std::string::npos);
}

TEST(NestedRecords, ListsAreSequencesAndFailAsAWhole) {
    // Null does not stand for an absent list; only leaving the member out gives the empty default.
    EXPECT_EQ(item_record_from_value(value(R"({"kind":"note","title":"x","custom":null})")).error(),
              "invalid type: null, expected a sequence");
    // Two good elements come before the bad one, showing that a late failure rejects the whole
    // item and not just the third field.
    const std::string third_bad =
        in_item("custom", R"({"label":"a","value":"1"},{"label":"b","value":"2"},{"label":"c"})");
    EXPECT_EQ(without_position(parse_item_record(bytes(third_bad)).error()),
              "missing field `value`");
    EXPECT_EQ(item_record_from_value(value(third_bad)).error(), "missing field `value`");

    EXPECT_EQ(
        custom_field_list_from_value(value(R"([["a","b"],{"label":"c","value":"d"}])"))->size(),
        2U);
    // Positions follow the declared order, so the fifth element is the category.
    EXPECT_EQ(attachment_from_value(value(R"(["i","n","m",1,"c"])"))->category, "c");
    EXPECT_EQ(attachment_list_from_value(value("{}")).error(),
              "invalid type: map, expected a sequence");
    // The length is 0 here but 1 for an empty item array, because a custom field's first member is
    // already required while an item's first has a default.
    EXPECT_EQ(custom_field_from_value(value("[]")).error(),
              "invalid length 0, expected struct CustomField with 3 elements");
}

}  // namespace
