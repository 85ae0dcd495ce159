// The argument readers: what each kind accepts, and the exact text with
// which it refuses a missing, null or ill-typed value.
#include "commands/args.hpp"

#include "records/meta.hpp"
#include "records/values.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qv::commands {
namespace {

// Runs the argument readers against literal JSON payloads and compares their outcome as plain
// text. The helper outcome parses a payload, builds a Call from it, picks the reader for the kind
// and turns either the value or the refusal into one string, so a test row needs only a kind, a
// payload, a key and the expected text. Where the command is the default `cmd`, refused and
// missing build that expected text; rows with another command spell it out. The tests share no
// changing state and can run in any order.
constexpr std::string_view kNotJson = "{not json";

// The reader's outcome in one comparable text: "= <value as JSON>" ("= none"
// for an optional text that is none), or the refusal text.
std::string outcome(ArgKind kind, std::string_view payload, std::string_view key,
                    std::string_view command = "cmd") {
    // With no callback and exceptions switched off, malformed text gives a discarded value instead
    // of throwing, so the next line can tell it from real JSON.
    const nlohmann::json args = nlohmann::json::parse(payload, nullptr, false);
    // A null pointer stands for a payload that is not JSON. The payload `null` does parse, so it
    // gives a pointer to a JSON null and is refused as a missing key instead. The Call points at
    // the local args, which has to outlive every read below.
    const Call call{command, args.is_discarded() ? nullptr : &args};
    // The show function runs only when the read succeeded. The "= " in front keeps an accepted
    // value apart from a refusal text, which starts with "invalid args".
    const auto shown = [](const auto& read, auto show) -> std::string {
        return read ? "= " + show(read.value()) : read.error();
    };
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (kind) {
        case ArgKind::text:
            // Dumping the text as JSON keeps its quotes and escapes, so spaces and line ends at
            // the edges show up in the comparison.
            return shown(text_arg(call, key),
                         [](const std::string& v) { return nlohmann::json(v).dump(); });
        case ArgKind::optional_text:
            // None is shown without quotes; a text that happened to read none would appear as
            // "none" in quotes, so the two cannot be confused.
            return shown(optional_text_arg(call, key), [](const std::optional<std::string>& v) {
                return v ? nlohmann::json(*v).dump() : std::string("none");
            });
        case ArgKind::flag:
            return shown(flag_arg(call, key), [](bool v) { return nlohmann::json(v).dump(); });
        case ArgKind::text_list:
            return shown(text_list_arg(call, key), [](const std::vector<std::string>& v) {
                return nlohmann::json(v).dump();
            });
        case ArgKind::item_record:
            // The records' own writer shows the whole record, so a row also pins the defaults
            // given to fields the payload left out, such as "schema":1 and an empty folder.
            return shown(item_record_arg(call, key),
                         [](const records::ItemRecord& v) { return records::write_result(v); });
        case ArgKind::meta:
            return shown(meta_arg(call, key),
                         [](const records::Meta& v) { return records::meta_to_json(v); });
        case ArgKind::item_records:
            return shown(item_records_arg(call, key),
                         [](const std::vector<records::ItemRecord>& v) {
                             return records::item_records_to_json(v);
                         });
    }
    // Reached only for a value that is none of the cases above. The text has neither the "= " nor
    // the refusal wording, so it matches no expected row.
    return "?";
}

// The views may point at string literals, but expected owns its text because refused and missing
// build it at run time; a view of their result would dangle.
struct Case {
    ArgKind kind;
    std::string_view payload;
    std::string_view key;
    std::string expected;
};

// The command is fixed to `cmd`, the default of outcome, so this fits only rows that leave the
// command out.
std::string refused(std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `cmd`: " + std::string(detail);
}

// The key appears twice, in the wrapping and in the detail: for "k" the result is "invalid args
// `k` for command `cmd`: command cmd missing required key k".
std::string missing(std::string_view key) {
    return refused(key, "command cmd missing required key " + std::string(key));
}

// A record argument is refused in the records' own words, wrapped in the
// text that names the key and the command.
TEST(ArgReaders, RecordFailuresNameKeyAndCommand) {
    // These rows carry their own command, because a missing key names it both in the wrapping and
    // in the detail. The payload `[]` has no keys, so meta is missing there, while `[[],[],[]]`
    // under the key is read by position and refused for having three elements, one more than the
    // two fields a Meta is written with.
    const struct {
        ArgKind kind;
        std::string_view payload;
        std::string_view key;
        std::string_view command;
        std::string expected;
    } cases[] = {
        {ArgKind::item_record, R"({"record":{"kind":"login"}})", "record", "save_item",
         "invalid args `record` for command `save_item`: missing field `title`"},
        {ArgKind::item_record, R"({"id":null})", "record", "save_item",
         "invalid args `record` for command `save_item`: command save_item missing required key "
         "record"},
        {ArgKind::item_record, R"({"record":null})", "record", "save_item",
         "invalid args `record` for command `save_item`: invalid type: null, expected struct "
         "ItemRecord"},
        {ArgKind::item_records, R"({"items":{}})", "items", "commit_import",
         "invalid args `items` for command `commit_import`: invalid type: map, expected a "
         "sequence"},
        {ArgKind::meta, R"([])", "meta", "save_meta",
         "invalid args `meta` for command `save_meta`: command save_meta missing required key "
         "meta"},
        {ArgKind::meta, R"({"meta":[[],[],[]]})", "meta", "save_meta",
         "invalid args `meta` for command `save_meta`: invalid length 3, expected fewer elements "
         "in array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(outcome(c.kind, c.payload, c.key, c.command), c.expected);
    }
    // A record may also come as an array read by position: 1, "card" and "x" land in schema, kind
    // and title, and the fields left off the end are no error. Only the first two characters are
    // compared, so this pins that the record is accepted, not what it holds. The extra key id is
    // ignored.
    EXPECT_EQ(
        outcome(ArgKind::item_record, R"({"record":[1,"card","x"],"id":5})", "record", "save_item")
            .substr(0, 2),
        "= ");
}

// Each kind is tried with good values, a missing key, null or wrong JSON types, as far as they
// apply to it. A refusal names the type found and not the value: the password 739184 is reported
// only as an integer. In a list the wording shows what was wrong: "a" alone gives "expected a
// sequence", while the 5 in ["a",5,"b"] gives "expected a string".
TEST(ArgReaders, AcceptAndRefuseByKind) {
    const Case cases[] = {
        // text: taken exactly as sent
        {ArgKind::text, R"({"k":"pw"})", "k", R"(= "pw")"},
        {ArgKind::text, R"({"k":"  pw \n"})", "k", R"(= "  pw \n")"},
        {ArgKind::text, R"({"k":""})", "k", R"(= "")"},
        {ArgKind::text, R"({"other":"pw"})", "k", missing("k")},
        {ArgKind::text, R"({"k":null})", "k",
         refused("k", "invalid type: null, expected a string")},
        {ArgKind::text, R"({"k":5})", "k",
         refused("k", "invalid type: integer, expected a string")},
        {ArgKind::text, R"({"k":true})", "k",
         refused("k", "invalid type: boolean, expected a string")},
        {ArgKind::text, R"({"k":["pw"]})", "k",
         refused("k", "invalid type: sequence, expected a string")},
        {ArgKind::text, R"({"k":{}})", "k", refused("k", "invalid type: map, expected a string")},
        // a snake_case spelling is another key
        {ArgKind::text, R"({"recovery_key":"x"})", "recoveryKey", missing("recoveryKey")},
        // optional text: absent and null are none, an empty text stays a text
        {ArgKind::optional_text, R"({})", "k", "= none"},
        {ArgKind::optional_text, R"({"k":null})", "k", "= none"},
        {ArgKind::optional_text, R"({"k":""})", "k", R"(= "")"},
        {ArgKind::optional_text, R"({"k":"default"})", "k", R"(= "default")"},
        {ArgKind::optional_text, R"({"k":5})", "k",
         refused("k", "invalid type: integer, expected a string")},
        {ArgKind::optional_text, R"({"k":-1.5})", "k",
         refused("k", "invalid type: floating point, expected a string")},
        {ArgKind::optional_text, R"({"k":{}})", "k",
         refused("k", "invalid type: map, expected a string")},
        // flag: only true and false
        {ArgKind::flag, R"({"k":true})", "k", "= true"},
        {ArgKind::flag, R"({"k":false})", "k", "= false"},
        {ArgKind::flag, R"({})", "k", missing("k")},
        {ArgKind::flag, R"({"k":null})", "k",
         refused("k", "invalid type: null, expected a boolean")},
        {ArgKind::flag, R"({"k":1})", "k",
         refused("k", "invalid type: integer, expected a boolean")},
        {ArgKind::flag, R"({"k":0})", "k",
         refused("k", "invalid type: integer, expected a boolean")},
        {ArgKind::flag, R"({"k":"true"})", "k",
         refused("k", R"(invalid type: string, expected a boolean)")},
        // list of texts: every element a string, the empty list included
        {ArgKind::text_list, R"({"k":[]})", "k", "= []"},
        {ArgKind::text_list, R"({"k":["a","","b"]})", "k", R"(= ["a","","b"])"},
        {ArgKind::text_list, R"({})", "k", missing("k")},
        {ArgKind::text_list, R"({"k":null})", "k",
         refused("k", "invalid type: null, expected a sequence")},
        {ArgKind::text_list, R"({"k":"a"})", "k",
         refused("k", R"(invalid type: string, expected a sequence)")},
        {ArgKind::text_list, R"({"k":{"0":"a"}})", "k",
         refused("k", "invalid type: map, expected a sequence")},
        {ArgKind::text_list, R"({"k":["a",5,"b"]})", "k",
         refused("k", "invalid type: integer, expected a string")},
        // the records' readers keep their own texts under the same wrapping
        {ArgKind::item_record, R"({"k":{"kind":"note","title":"T"}})", "k",
         R"(= {"schema":1,"kind":"note","title":"T","username":"","password":"","url":"","notes":"","totp":"","custom":[],"attachments":[],"tags":[],"favorite":false,"archived":false,"folder":"","created_at":0,"updated_at":0})"},
        {ArgKind::item_record, R"({"k":{"title":"T"}})", "k", refused("k", "missing field `kind`")},
        {ArgKind::item_record, R"({"k":null})", "k",
         refused("k", "invalid type: null, expected struct ItemRecord")},
        // a value that may be a secret is never repeated in the text
        {ArgKind::item_record, R"({"k":{"kind":"login","title":"T","password":739184}})", "k",
         refused("k", "invalid type: integer, expected a string")},
        {ArgKind::item_records, R"({"k":[{"kind":"note","title":"a","notes":["s3cret"]}]})", "k",
         refused("k", "invalid type: sequence, expected a string")},
        {ArgKind::text_list, R"({"k":["a",{"x":"s3cret"}]})", "k",
         refused("k", "invalid type: map, expected a string")},
        {ArgKind::flag, R"({"k":"s3cr\"et"})", "k",
         refused("k", "invalid type: string, expected a boolean")},
        // ... while what names no found value stays whole, whatever it reads like
        {ArgKind::item_record, R"({"k":{"kind":"integer `5","title":"T"}})", "k",
         refused("k",
                 "unknown variant `integer `5`, expected one of `login`, `card`, `note`, "
                 "`identity`")},
        {ArgKind::meta, R"({"k":{}})", "k", R"(= {"members":[],"folders":[]})"},
        {ArgKind::meta, R"({})", "k", missing("k")},
        {ArgKind::item_records, R"({"k":[]})", "k", "= []"},
        {ArgKind::item_records, R"({"k":[{"kind":"note","title":"a"},{"title":"b"}]})", "k",
         refused("k", "missing field `kind`")},
    };
    for (const Case& c : cases) {
        // The kind is part of the trace because several kinds share a payload; {"k":null}, for
        // one, is used for text, optional text, flag, text list and item record.
        SCOPED_TRACE(std::string(arg_kind_name(c.kind)) + " " + std::string(c.payload));
        // The whole text is compared, so a refusal that repeated a secret value would fail its
        // row.
        EXPECT_EQ(outcome(c.kind, c.payload, c.key), c.expected);
    }
}

// A JSON payload that is not an object has no keys: optional texts are
// none, everything else is missing.
TEST(ArgReaders, PayloadThatIsNotAnObjectHasNoKeys) {
    // All five parse, so the Call gets a real pointer. In ["k"] and "k" the key's text is present
    // as an element or as the value itself, which still does not make it a key.
    for (std::string_view payload : {"[]", R"(["k"])", "null", "5", R"("k")"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(outcome(ArgKind::optional_text, payload, "k"), "= none");
        EXPECT_EQ(outcome(ArgKind::text, payload, "k"), missing("k"));
        EXPECT_EQ(outcome(ArgKind::flag, payload, "k"), missing("k"));
        EXPECT_EQ(outcome(ArgKind::item_records, payload, "k"), missing("k"));
    }
}

// A payload that is not JSON at all has nothing to read from, not even the
// none of an optional text.
TEST(ArgReaders, PayloadThatIsNotJsonRefusesEveryKind) {
    // The detail differs from that of a missing key, so a caller can tell a broken payload from an
    // incomplete one.
    const std::string expected =
        refused("k", "command cmd expected a value for key k, but the call's payload is not JSON");
    // The kinds are listed by hand, the same seven that outcome handles; a new kind is covered
    // here only once it is added to this list.
    for (ArgKind kind : {ArgKind::text, ArgKind::optional_text, ArgKind::flag, ArgKind::text_list,
                         ArgKind::item_record, ArgKind::meta, ArgKind::item_records}) {
        SCOPED_TRACE(arg_kind_name(kind));
        EXPECT_EQ(outcome(kind, kNotJson, "k"), expected);
    }
}

// Uses a command other than the default, which shows that both mentions of the command come from
// the Call.
TEST(ArgReaders, RefusalNamesTheKeyAndTheCommand) {
    EXPECT_EQ(outcome(ArgKind::text, "{}", "password", "unlock_vault"),
              "invalid args `password` for command `unlock_vault`: command unlock_vault missing "
              "required key password");
}

}  // namespace
}  // namespace qv::commands
