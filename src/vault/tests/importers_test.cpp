/*
 * Feeds literal JSON and CSV text to the three importers and to parse_import, which picks one of
 * them by format name or by looking at the text, and compares the records or the exact error that
 * comes back. The foreign importer is strict about the outer JSON but lenient inside it, so an odd
 * element still becomes a record with defaults. The own importer is strict throughout and refuses
 * the whole text for one bad element. Small helpers build the expected records, unwrap a single
 * imported element, or fold a whole result into one comparable string.
 */
#include "vault/transfer/importers.hpp"

#include "records/json_writer.hpp"
#include "transfer_support.hpp"
#include "vault/testing/said.hpp"

#include <gtest/gtest.h>

namespace {

using qv::records::Attachment;
using qv::records::CustomField;
using qv::records::ItemKind;
using qv::records::ItemRecord;
using qv::vault::import_bitwarden_json;
using qv::vault::import_own_json;
using qv::vault::parse_import;
using qv::vault::testing::fixture;

// The UTF-8 byte-order mark. The importers accept one at the very start of the text; the tests
// below expect a second one, or one after a space, not to be skipped.
const std::string kBom = "\xEF\xBB\xBF";

// Fields not set here keep their defaults, which is what an importer is expected to leave for data
// it drops or cannot use.
ItemRecord note_titled(std::string title) {
    ItemRecord record;
    record.kind = ItemKind::note;
    record.title = std::move(title);
    return record;
}

// Wraps one element in an items array and returns the single record it must yield. Since it
// returns a value, it cannot use the ASSERT macros, which return nothing; it reports the failure
// and hands back a default record, so the calling test runs on.
ItemRecord foreign_one(const std::string& element) {
    const auto records = import_bitwarden_json("{\"items\":[" + element + "]}");
    EXPECT_TRUE(records.ok()) << element;
    // The ok() test comes first, so that the size is never asked of a failed result.
    if (!records.ok() || records->size() != 1) {
        ADD_FAILURE() << element;
        return {};
    }
    return records->front();
}

TEST(ForeignJson, RefusesWhatIsNotOneJsonValueOrHasNoItemsArray) {
    // Two errors are told apart: text that is not exactly one JSON value, and a valid value
    // without an array under the exact key "items". The explicit length 13 counts the 12
    // characters of {"items":[]} plus the NUL after them; without it the string would end before
    // the NUL and the text would be valid.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Invalid JSON."},
        {"{", "Invalid JSON."},
        {"{\"items\":[]} x", "Invalid JSON."},
        {"{\"items\":[]}{}", "Invalid JSON."},
        {"{\"items\":[,]}", "Invalid JSON."},
        {std::string("{\"items\":[]}\0", 13), "Invalid JSON."},
        {kBom + kBom + "{\"items\":[]}", "Invalid JSON."},
        {"[]", "No \"items\" array found."},
        {"{\"items\":{}}", "No \"items\" array found."},
        {"{\"items\":null}", "No \"items\" array found."},
        {"{\"Items\":[]}", "No \"items\" array found."},
        {"\"items\"", "No \"items\" array found."},
        {"42", "No \"items\" array found."},
    };
    for (const auto& [text, error] : cases) {
        const auto records = import_bitwarden_json(text);
        // Stops here on an unexpected success, before error() is read from a result that holds
        // none.
        ASSERT_FALSE(records.ok()) << text;
        EXPECT_EQ(records.error(), error) << text;
    }
}

TEST(ForeignJson, AcceptsAnEmptyListWhiteSpaceAroundAndALeadingByteOrderMark) {
    for (const std::string& text :
         std::vector<std::string>{"{\"items\":[]}", " \r\n\t{\"items\":[]}\n\n",
                                  kBom + "{\"items\":[{\"name\":\"x\"}]}"}) {
        EXPECT_TRUE(import_bitwarden_json(text).ok()) << text;
    }
}

TEST(ForeignJson, ElementsOfAnyShapeGiveARecord) {
    // None of these is refused or skipped, not even a bare number or null: each still gives one
    // untitled note, so an import yields a record for every element.
    for (const std::string element : {"1", "\"text\"", "null", "[]", "true", "{}"}) {
        EXPECT_EQ(foreign_one(element), note_titled("Untitled")) << element;
    }
    // An empty string is still a string and is kept as the title; only a missing name or one of
    // another type falls back to "Untitled".
    EXPECT_EQ(foreign_one("{\"name\":\"\"}").title, "");
    EXPECT_EQ(foreign_one("{\"name\":7}").title, "Untitled");
    EXPECT_EQ(foreign_one("{\"notes\":null}").notes, "");
}

TEST(ForeignJson, OnlyTheLiteralTrueMakesAFavourite) {
    // The first value is spliced in as raw JSON, so "\"true\"" reaches the importer as a string
    // and "true" as the literal.
    const std::pair<std::string, bool> cases[] = {
        {"true", true}, {"\"true\"", false}, {"1", false}, {"false", false}, {"null", false}};
    for (const auto& [value, favorite] : cases) {
        EXPECT_EQ(foreign_one("{\"favorite\":" + value + "}").favorite, favorite) << value;
    }
}

TEST(ForeignJson, AnyLoginMemberMakesALoginReadOnlyFromAnObject) {
    for (const std::string login :
         {"null", "\"x\"", "[]", "{}", "{\"uris\":null}", "{\"uris\":[]}",
          "{\"uris\":[\"https://x\"]}", "{\"uris\":[{\"uri\":5},{\"uri\":\"https://later\"}]}",
          "{\"username\":1,\"password\":null,\"totp\":false}"}) {
        const ItemRecord record = foreign_one("{\"login\":" + login + "}");
        EXPECT_EQ(record.kind, ItemKind::login) << login;
        EXPECT_EQ(record.username, "") << login;
        EXPECT_EQ(record.password, "") << login;
        EXPECT_EQ(record.url, "") << login;
        EXPECT_EQ(record.totp, "") << login;
    }
}

TEST(ForeignJson, FieldsNeedAStringNameAndOnlyTheIntegerOneIsSecret) {
    // Ten fields go in and eight come out: the one without a name and the one named by a number
    // are dropped. An empty name is kept, and a value that is no string becomes empty. The types
    // 1.0, "1" and true all look like one but do not make a field secret.
    const ItemRecord record = foreign_one(
        "{\"fields\":["
        "{\"name\":\"a\",\"value\":\"1\",\"type\":1},"
        "{\"value\":\"no name\",\"type\":0},"
        "{\"name\":5,\"value\":\"number name\"},"
        "{\"name\":\"b\",\"value\":null,\"type\":0},"
        "{\"name\":\"c\",\"value\":3,\"type\":2},"
        "{\"name\":\"\",\"value\":\"d\",\"type\":3},"
        "{\"name\":\"e\",\"value\":\"e\",\"type\":1.0},"
        "{\"name\":\"f\",\"value\":\"f\",\"type\":\"1\"},"
        "{\"name\":\"g\",\"value\":\"g\",\"type\":true},"
        "{\"name\":\"h\",\"value\":\"h\",\"type\":-1}"
        "]}");
    EXPECT_EQ(record.custom, (std::vector<CustomField>{{"a", "1", true},
                                                       {"b", "", false},
                                                       {"c", "", false},
                                                       {"", "d", false},
                                                       {"e", "e", false},
                                                       {"f", "f", false},
                                                       {"g", "g", false},
                                                       {"h", "h", false}}));
    // An object in place of the array gives no custom fields and no error.
    EXPECT_TRUE(foreign_one("{\"fields\":{\"name\":\"a\"}}").custom.empty());
}

TEST(ForeignJson, DeepNestingCostsNothingAndHidesNothingThatIsRead) {
    // 200,000 nested arrays, enough to exhaust the stack of a parser that recurses once per level.
    // They stand in an unknown member, in a uri and in a field value, each time with members after
    // them that must still be read.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const ItemRecord record = foreign_one("{\"extra\":" + deep + ",\"name\":\"deep\"," +
                                          "\"login\":{\"uris\":[{\"uri\":" + deep +
                                          "}],\"password\":\"p\"},\"fields\":[{\"name\":\"n\","
                                          "\"value\":" +
                                          deep + "}]}");
    EXPECT_EQ(record.title, "deep");
    EXPECT_EQ(record.kind, ItemKind::login);
    EXPECT_EQ(record.password, "p");
    EXPECT_EQ(record.url, "");
    EXPECT_EQ(record.custom, (std::vector<CustomField>{{"n", "", false}}));

    // Brackets that are opened 100,000 times and never closed must end in the ordinary error, not
    // in a crash.
    EXPECT_EQ(import_bitwarden_json("{\"items\":" + std::string(100'000, '[')).error(),
              "Invalid JSON.");
}

TEST(ForeignJson, ReadsARealisticExport) {
    const auto records = import_bitwarden_json(fixture("foreign_export.json"));
    ASSERT_TRUE(records.ok()) << records.error();
    // The checks below index up to 4, so a wrong count has to end the test here.
    ASSERT_EQ(records->size(), 5u);

    ItemRecord mail;
    mail.kind = ItemKind::login;
    mail.title = "Work mail";
    mail.notes = "Shared inbox\nAsk IT for access";
    mail.favorite = true;
    mail.username = "alice@example.com";
    mail.password = "Tr0ub4dor&3";
    mail.url = "https://mail.example.com/";
    mail.totp = "otpauth://totp/Mail:alice?secret=JBFHX9CSUMMI2IFV&issuer=Mail";
    mail.custom = {{"Department", "Sales", false},
                   {"PIN", "4321", true},
                   {"Remember me", "true", false},
                   {"Username (linked)", "", false}};
    EXPECT_EQ((*records)[0], mail) << "the folder is not kept";

    ItemRecord alarm = note_titled("Alarm code");
    alarm.notes = "1234# then wait for the beep";
    EXPECT_EQ((*records)[1], alarm);

    EXPECT_EQ((*records)[2], note_titled("Visa")) << "card data is dropped";

    ItemRecord passport = note_titled("Passport");
    passport.notes = "Renew in 2031";
    passport.custom = {{"Passport no.", "C01X00T47", true}};
    EXPECT_EQ((*records)[3], passport) << "identity data is dropped";

    // Only the title and the password are set, so the user name, url and totp are expected to stay
    // at their defaults.
    ItemRecord router;
    router.kind = ItemKind::login;
    router.title = "Router";
    router.password = "admin";
    EXPECT_EQ((*records)[4], router);
}

TEST(OwnJson, ReadsItsPrettyAndCompactFormsUnchanged) {
    // The quotes, the line break and the non-ASCII letter in the title make both writers escape or
    // encode something that the reader must turn back exactly.
    ItemRecord full = qv::vault::testing::every_field(ItemKind::identity, "Tëst \"quoted\"\n");
    full.schema = 3;
    const std::vector<ItemRecord> records = {full, note_titled("second")};
    const std::string pretty = qv::records::write_item_list_pretty(records);
    const std::string compact = qv::records::item_records_to_json(records);
    // White space around the text and one leading mark must not change what is read.
    for (const std::string& text : {pretty, compact, "\n " + pretty + "\r\n", kBom + pretty}) {
        const auto read = import_own_json(text);
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(*read, records);
    }
    EXPECT_TRUE(import_own_json("[]")->empty());
}

TEST(OwnJson, OneBadElementFailsTheWholeFile) {
    // An object at the top, a missing title, the kind "Login" with a capital, and a second value
    // after the first are all refused. In the fourth text the first element is sound, yet it is
    // not returned. The bytes C2 A0 are a no-break space, which JSON does not count as white
    // space.
    for (const std::string& text :
         std::vector<std::string>{"", "{}", "[{\"kind\":\"login\"}]",
                                  "[{\"kind\":\"note\",\"title\":\"a\"},{\"kind\":\"Login\","
                                  "\"title\":\"b\"}]",
                                  "[] []", "\xC2\xA0[]", kBom + kBom + "[]"}) {
        const auto read = import_own_json(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error(), "Not a valid Quorvane JSON export.") << text;
    }
}

// Folds a result into one string, so that a table can hold errors and records alike: a login
// titled "own" gives "login:own;", a failure gives "error: " and its text, and a success without
// records gives an empty string.
std::string describe(const qv::vault::ImportResult& result) {
    if (!result) {
        return "error: " + said(result.error());
    }
    std::string out;
    for (const ItemRecord& record : *result) {
        out += std::string(qv::records::item_kind_name(record.kind)) + ":" + record.title + ";";
    }
    return out;
}

// A file of tiny rows or items must not turn into gigabytes of records:
// past the bound every importer answers as for a file too large to read.
TEST(Importers, MoreItemsThanTheBoundAreNotImported) {
    // The importers share one signature, so a plain function pointer can hold each. The bound is
    // their second argument and has to be passed in a call through the pointer.
    struct Case {
        const char* what;
        qv::vault::ImportResult (*import)(std::string_view, std::size_t);
        std::string three_items;
    };
    const Case cases[] = {
        {"csv", qv::vault::import_csv, "name\na\nb\nc\n"},
        {"foreign", import_bitwarden_json, R"({"items":[{},{},{}]})"},
        {"own", import_own_json,
         R"([{"kind":"note","title":"a"},{"kind":"note","title":"b"},{"kind":"note","title":"c"}])"},
    };
    for (const Case& c : cases) {
        // The bound is inclusive: three items pass at 3. At 2 the whole import fails, rather than
        // returning the first two.
        const auto at_bound = c.import(c.three_items, 3);
        ASSERT_TRUE(at_bound.ok()) << c.what;
        EXPECT_EQ(at_bound->size(), 3u) << c.what;
        const auto past = c.import(c.three_items, 2);
        ASSERT_FALSE(past.ok()) << c.what;
        EXPECT_EQ(past.error(), "Could not read the file.") << c.what;
    }
}

// Told apart by its first character, a foreign export past the bound is
// answered as one, not as a failed own export.
TEST(ParseImport, ASniffedForeignExportPastTheBoundAnswersAsAFileTooLarge) {
    // One element stands here already and the loop adds as many as the bound, so the text holds
    // exactly one too many: with a bound of 2 it would be {},{},{}.
    std::string text = R"({"items":[{})";
    for (std::size_t i = 0; i < qv::vault::kMaxImportItems; ++i) {
        text += ",{}";
    }
    text += "]}";
    for (const char* format : {"auto", "bitwarden_json"}) {
        const auto parsed = parse_import(text, format);
        ASSERT_FALSE(parsed.ok()) << format;
        EXPECT_EQ(parsed.error(), "Could not read the file.") << format;
    }
}

TEST(ParseImport, ThreeNamesChooseTheImporterAnythingElseSniffs) {
    const std::string own = "[{\"kind\":\"login\",\"title\":\"own\"}]";
    const std::string foreign = "{\"items\":[{\"name\":\"foreign\"}]}";
    // A valid own export that also reads as CSV with a header line "[" and one row, which gives
    // one untitled note. The outcome thus shows which importer was chosen: "csv" gives the note,
    // while "CSV" is no known name, so the text is sniffed and gives the login.
    const std::string two_lines = "[\n{\"kind\":\"login\",\"title\":\"own\"}]";
    // Names match exactly, case included, and a named importer is not swapped for another when it
    // fails. When sniffing, an object with an items array counts as foreign, and other text
    // starting with a brace or bracket is answered as an own export.
    const struct {
        std::string text;
        std::string format;
        std::string outcome;
    } cases[] = {
        {own, "json", "login:own;"},
        {own, "bitwarden_json", "error: No \"items\" array found."},
        {two_lines, "csv", "note:Untitled;"},
        {two_lines, "CSV", "login:own;"},
        {foreign, "bitwarden_json", "note:foreign;"},
        {foreign, "json", "error: Not a valid Quorvane JSON export."},
        {foreign, "auto", "note:foreign;"},
        {foreign, "", "note:foreign;"},
        {foreign, "Bitwarden_JSON", "note:foreign;"},
        {"{\"x\":1}", "auto", "error: Not a valid Quorvane JSON export."},
        {"{\"x\":1}", "bitwarden_json", "error: No \"items\" array found."},
        {"{oops", "auto", "error: Not a valid Quorvane JSON export."},
        {" \r\n\t" + own, "auto", "login:own;"},
        {"\xE3\x80\x80" + own, "auto", "error: Not a valid Quorvane JSON export."},
        {"", "auto", ""},
        {" \n\xC2\xA0\xE3\x80\x80", "auto", ""},
        {"name\nSite", "auto", "note:Site;"},
        {"name\nSite", "json", "error: Not a valid Quorvane JSON export."},
        // A leading byte-order mark is skipped for the choice as well.
        {kBom + own, "auto", "login:own;"},
        {kBom + "\n  " + foreign, "auto", "note:foreign;"},
        {kBom + own, "json", "login:own;"},
        {" " + kBom + own, "auto", ""},
        {"name\n" + kBom + "x", "auto", "note:\xEF\xBB\xBFx;"},
    };
    // Sniffing skips more kinds of blank than JSON allows: after an ideographic space (E3 80 80)
    // the own importer is still chosen, but then refuses the text. A mark after a space is not
    // skipped, so that text is taken as CSV with a header line and no rows, hence no records.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parse_import(c.text, c.format)), c.outcome)
            << "format '" << c.format << "': " << c.text;
    }
}

}  // namespace
