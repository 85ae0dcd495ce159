// Wiping what records and parsed trees hold of secrets.

#include "records/wipe.hpp"
#include "records/item_record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qv::records;

// The whole buffer, past the text's end too.
bool buffer_is_zero(const std::string& text) {
    // Goes by the capacity and not the size, because a string that was merely cleared has size 0
    // and would pass a check of its text while its old bytes were still in place.
    return std::all_of(text.data(), text.data() + text.capacity(), [](char c) { return c == 0; });
}

// Secrets short enough to live inline and long enough to live on the heap.
ItemRecord card() {
    ItemRecord record;
    record.kind = ItemKind::card;
    record.title = "Visa";
    record.username = "A. Holder";
    record.url = "https://bank.example";
    record.password = "4111 1111 1111 1111 and a passphrase long enough for the heap";
    record.notes = "pin 0000";
    record.totp = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
    // The value `123` is the short kind and the 64 letters are the long kind, so the custom fields
    // cover both ways a string stores its text.
    record.custom = {{"CVC", "123", true}, {"Recovery words", std::string(64, 'w'), true}};
    return record;
}

// Gives out addresses and not copies, since a copy would have a buffer of its own and show nothing
// about the record's. The addresses hold only while the record lives and its list of custom fields
// is not resized.
std::vector<const std::string*> secrets_of(const ItemRecord& record) {
    std::vector<const std::string*> texts{&record.password, &record.notes, &record.totp};
    for (const CustomField& field : record.custom) {
        texts.push_back(&field.value);
    }
    return texts;
}

TEST(RecordWipe, ZeroesEverySecretAndLeavesWhatAListShows) {
    ItemRecord record = card();
    // A separate copy to compare with, as the wipe works on the record in place.
    const ItemRecord before = record;
    wipe(record);
    for (const std::string* text : secrets_of(record)) {
        EXPECT_TRUE(buffer_is_zero(*text)) << "a secret keeps bytes";
    }
    EXPECT_EQ(record.title, before.title);
    EXPECT_EQ(record.username, before.username);
    EXPECT_EQ(record.url, before.url);
    EXPECT_EQ(record.custom[0].label, "CVC");
}

TEST(RecordWipe, AListWipesEachOfItsRecords) {
    std::vector<ItemRecord> records{card(), card()};
    wipe(records);
    for (const ItemRecord& record : records) {
        for (const std::string* text : secrets_of(record)) {
            EXPECT_TRUE(buffer_is_zero(*text));
        }
    }
}

// A record handed on by moving leaves its short secrets in its own inline
// buffers; the guard wipes those as well.
TEST(RecordWipe, TheGuardWipesARecordMovedAway) {
    // The password is made short so that the move copies its characters instead of handing over a
    // heap buffer, which is what can leave them behind in `record`.
    ItemRecord record = card();
    record.password = "1234";
    ItemRecord taken;
    {
        // The guard keeps the address of `record` from before the move, and its destructor runs at
        // the closing brace, after the move. It therefore wipes what is left in `record` and does
        // not reach `taken`, as the next check shows.
        const WipeOnExit wiped(record);
        taken = std::move(record);
    }
    EXPECT_EQ(taken.password, "1234");
    EXPECT_TRUE(buffer_is_zero(record.password));  // NOLINT(bugprone-use-after-move)

    // The guard also accepts the result of a read, and then points at the record inside it. The
    // address taken here stays good after the guard has gone, because `read` still owns the
    // record.
    qv::Result<ItemRecord, int> read = card();
    const std::string* password = &read->password;
    { const WipeOnExit wiped(read); }
    EXPECT_TRUE(buffer_is_zero(*password));
    // A failed result holds no record, so the guard keeps a null pointer and its destructor does
    // nothing.
    qv::Result<ItemRecord, int> failed = qv::fail(1);
    { const WipeOnExit nothing(failed); }
}

TEST(TreeWipe, ZeroesEveryStringAtAnyDepth) {
    nlohmann::json tree = nlohmann::json::parse(
        R"({"cmd":"save","password":"hunter2","fields":[{"value":"a long secret value of the heap kind"},["s",1,true,null]]})");
    // The addresses are taken before the wipe. They stay valid because the wipe overwrites the
    // strings where they are and neither replaces nor removes a node.
    const std::vector<const std::string*> strings{
        &tree["cmd"].get_ref<const std::string&>(), &tree["password"].get_ref<const std::string&>(),
        &tree["fields"][0]["value"].get_ref<const std::string&>(),
        &tree["fields"][1][0].get_ref<const std::string&>()};
    wipe_texts(tree);
    for (const std::string* text : strings) {
        EXPECT_TRUE(buffer_is_zero(*text));
    }
    // Numbers and keys are left alone, so the tree keeps its shape and can still be searched.
    EXPECT_EQ(tree["fields"][1][1], 1);
    EXPECT_TRUE(tree.contains("password"));
}

// Nesting as deep as a payload may carry does not take the thread's stack.
TEST(TreeWipe, ADeepTreeIsWalkedWithoutRecursion) {
    nlohmann::json tree = "secret";
    // Each round moves the tree into a new array of one element. Copying it instead would walk the
    // whole depth every time.
    for (int i = 0; i < 100000; ++i) {
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(tree));
        tree = std::move(outer);
    }
    wipe_texts(tree);
    const nlohmann::json* innermost = &tree;
    // Goes down by moving a pointer, so the check itself needs no recursion either.
    while (innermost->is_array()) {
        innermost = &(*innermost)[0];
    }
    EXPECT_TRUE(buffer_is_zero(innermost->get_ref<const std::string&>()));
}

}  // namespace
