// The vault's organisation record.

#include "records/meta.hpp"
#include "records/values.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qv::records;
using qv::records::testing::bytes;
using qv::records::testing::read_outcome;
using qv::records::testing::value;

// One input goes down both read paths, and each path has its own expected message because the two
// do not always refuse alike. An input can even be refused as a document and accepted as a value,
// which is what an empty `value` beside a filled `document` says.
struct MetaCase {
    std::string input;
    std::string document;  // empty: reads
    std::string value;
};

TEST(MetaRead, BothPaths) {
    // The tail that the length refusals share. Only the number found changes: `[]` gives length 0
    // and `["a"]` gives length 1, against the two fields of an entry.
    const std::string entry_length = ", expected struct FolderEntry with 2 elements";
    const std::vector<MetaCase> cases = {
        {"{}", "", ""},
        {"[]", "", ""},
        {R"({"members":[],"folders":[]})", "", ""},
        {R"({"members":[],"version":{"x":[1,2]},"folders":[]})", "", ""},
        {R"([[],[]])", "", ""},
        {R"([[],[],[]])", "trailing characters",
         "invalid length 3, expected fewer elements in array"},
        {R"({"members":null})", "invalid type: null, expected a sequence",
         "invalid type: null, expected a sequence"},
        {R"({"folders":{}})", "invalid type: map, expected a sequence",
         "invalid type: map, expected a sequence"},
        {R"({"members":[{"id":"a"}]})", "missing field `name`", "missing field `name`"},
        {R"({"members":[{}]})", "missing field `id`", "missing field `id`"},
        {R"({"members":[{"name":"n"}]})", "missing field `id`", "missing field `id`"},
        {R"({"members":[],"members":[]})", "duplicate field `members`", ""},
        {R"({"members":[{"id":"a","id":"b","name":"n"}]})", "duplicate field `id`", ""},
        {R"({"members":[[]]})", "invalid length 0" + entry_length,
         "invalid length 0" + entry_length},
        {R"({"members":[["a"]]})", "invalid length 1" + entry_length,
         "invalid length 1" + entry_length},
        {R"({"members":[["a","b","c"]]})", "trailing characters",
         "invalid length 3, expected fewer elements in array"},
        {R"({"members":[["a",5]]})", "invalid type: integer `5`, expected a string",
         "invalid type: integer `5`, expected a string"},
        {R"({"members":["a"]})", R"(invalid type: string "a", expected struct FolderEntry)",
         R"(invalid type: string "a", expected struct FolderEntry)"},
        {"null", "invalid type: null, expected struct Meta",
         "invalid type: null, expected struct Meta"},
        {R"("meta")", R"(invalid type: string "meta", expected struct Meta)",
         R"(invalid type: string "meta", expected struct Meta)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_TRUE(read_outcome(parse_meta(bytes(c.input)), c.document));
        // This path starts from a tree that nlohmann has already built, where an object holds a
        // key once. A repeated `members` or `id` has vanished by then, so `duplicate field` can be
        // expected from the document path alone.
        EXPECT_TRUE(read_outcome(meta_from_value(value(c.input)), c.value));
    }
}

// Absent lists come out as empty arrays and the unknown key `x` is dropped, so three different
// inputs end in one identical text.
TEST(MetaRead, EveryEmptyFormIsWrittenWithBothLists) {
    for (const std::string input : {"{}", "[]", R"({"members":[],"folders":[],"x":1})"}) {
        const auto read = parse_meta(bytes(input));
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(meta_to_json(*read), R"({"members":[],"folders":[]})");
        // The generic result writer and the record's own writer have to agree to the byte, so a
        // change to one needs the same change in the other.
        EXPECT_EQ(write_result(*read), meta_to_json(*read));
    }
}

// An entry may also be an array with the id first and the name second. Both spellings have to give
// equal records on either path, so the position of the fields is part of the format.
TEST(MetaRead, ArrayFormsOfEntriesAndOfTheRecord) {
    const std::string as_arrays = R"({"folders":[["f1","Work"]]})";
    const std::string as_objects = R"({"folders":[{"id":"f1","name":"Work"}]})";
    EXPECT_EQ(*parse_meta(bytes(as_arrays)), *parse_meta(bytes(as_objects)));
    EXPECT_EQ(*meta_from_value(value(as_arrays)), *meta_from_value(value(as_objects)));

    // The record itself is more lenient than its entries: an array of one element fills the
    // members and leaves the folders empty, whereas an entry of one element is refused with
    // `invalid length 1`.
    const auto members_only = meta_from_array(value(R"([[{"id":"m","name":"Ann"}]])"));
    ASSERT_TRUE(members_only.ok()) << members_only.error();
    EXPECT_EQ(members_only->members, (std::vector<FolderEntry>{{"m", "Ann"}}));
    EXPECT_TRUE(members_only->folders.empty());

    EXPECT_EQ(folder_entry_from_array(value(R"(["f","Work"])"))->name, "Work");
    EXPECT_EQ(folder_entry_from_value(value(R"({"name":"Work"})")).error(), "missing field `id`");
}

// The lists are plain sequences. The ids b, a, b come out in that order, neither sorted nor
// merged, and a folder may carry the same id as a member or an empty one.
TEST(MetaWrite, KeepsOrderAndRepeatedIds) {
    Meta meta;
    meta.members = {{"b", "Bo"}, {"a", "Ann"}, {"b", "Bo again"}};
    meta.folders = {{"", ""}, {"b", "Shared id"}};
    const std::string text = meta_to_json(meta);
    EXPECT_EQ(
        text,
        R"({"members":[{"id":"b","name":"Bo"},{"id":"a","name":"Ann"},{"id":"b","name":"Bo again"}],"folders":[{"id":"","name":""},{"id":"b","name":"Shared id"}]})");
    EXPECT_EQ(*parse_meta(bytes(text)), meta);
    EXPECT_EQ(*meta_from_value(value(text)), meta);

    std::string entry;
    write_folder_entry({"f1", "Work"}, entry);
    EXPECT_EQ(entry, R"({"id":"f1","name":"Work"})");
}

}  // namespace
