/*
 * Checks the metadata record, which keeps members and folders in one reserved entry of the vault.
 * Saving replaces the whole record, and removing an id also clears it from the items filed under
 * it. The tests move the fixture's clock to tell an item's own edit time, in seconds, from its
 * entry's stamp, in milliseconds.
 */
#include "vault/items/meta.hpp"

#include "vault/testing/vault_fixture.hpp"

namespace {

using namespace qv::vault;
using qv::records::FolderEntry;
using qv::records::ItemRecord;
using qv::records::Meta;
using qv::vault::testing::login;
using qv::vault::testing::UnlockedVaultTest;

class Metadata : public UnlockedVaultTest {
protected:
    // Adds a login filed under the given folder id and returns the new item's id. The id need not
    // exist in the metadata.
    std::string filed(std::string title, std::string folder) {
        ItemRecord record = login(std::move(title));
        record.folder = std::move(folder);
        return add(record);
    }
};

TEST_F(Metadata, ANewVaultHasTheEmptyRecordAndNoEntry) {
    const auto meta = get_meta(m_session);
    ASSERT_TRUE(meta.ok());
    EXPECT_EQ(*meta, Meta{});
    EXPECT_EQ(entry("__quorvane_meta__"), nullptr);
}

TEST_F(Metadata, SaveReplacesTheRecordAndStampsIt) {
    const Meta meta{{{"m1", "Ann"}}, {{"f1", "Bills"}, {"f2", "Travel"}}};
    m_clock.advance_ms(12);
    ASSERT_TRUE(save_meta(env(), m_session, m_active, meta).ok());
    EXPECT_EQ(*get_meta(m_session), meta);
    EXPECT_EQ(stamp_of("__quorvane_meta__"), 1'700'000'000'012u);
    EXPECT_EQ(reopen().get("__quorvane_meta__").ok(), true);

    ASSERT_TRUE(save_meta(env(), m_session, m_active, {}).ok());
    EXPECT_EQ(*get_meta(m_session), Meta{});
    EXPECT_TRUE(list_items(m_session)->empty()) << "the record is no item";
}

TEST_F(Metadata, AnUnreadableRecordReadsEmptyAndACorruptOneIsReported) {
    ASSERT_TRUE(save_meta(env(), m_session, m_active, {{{"m", "Ann"}}, {}}).ok());
    // A record that cannot be decrypted reads as empty, while one that decrypts to the wrong
    // shape, here a number for the member list, is an error.
    make_undecryptable("__quorvane_meta__");
    EXPECT_EQ(*get_meta(m_session), Meta{});

    put_raw("__quorvane_meta__", "{\"members\":7}");
    EXPECT_EQ(get_meta(m_session).error(), "Metadata is corrupted.");
    EXPECT_EQ(remove_entry(env(), m_session, m_active, "m").error(), "Metadata is corrupted.");
    // Saving does not depend on the old record being readable, so it is the way out of a corrupted
    // one.
    ASSERT_TRUE(save_meta(env(), m_session, m_active, {{}, {{"f", "New"}}}).ok());
    EXPECT_EQ(get_meta(m_session)->folders.size(), 1u);
}

TEST_F(Metadata, RemovingAnEntryTakesItOffEveryItemFiledUnderIt) {
    // "kid" is the id of both a member and a folder, and one removal must take out both.
    ASSERT_TRUE(save_meta(env(), m_session, m_active,
                          {{{"kid", "Kid"}, {"m2", "Sam"}}, {{"f1", "Bills"}, {"kid", "Twice"}}})
                    .ok());
    const std::string a = filed("A", "kid");
    const std::string b = filed("B", "kid");
    const std::string c = filed("C", "kid");
    const std::string other = filed("D", "f1");
    m_clock.advance_ms(5'000);

    ASSERT_TRUE(remove_entry(env(), m_session, m_active, "kid").ok());
    const Meta expected{{{"m2", "Sam"}}, {{"f1", "Bills"}}};
    EXPECT_EQ(*get_meta(m_session), expected);
    for (const auto& id : {a, b, c}) {
        EXPECT_EQ(stored(id).folder, "");
        EXPECT_EQ(stored(id).updated_at, 1'700'000'000u) << "no edit of the item";
        EXPECT_EQ(stamp_of(id), 1'700'000'005'000u) << "but a change the merge must keep";
    }
    EXPECT_EQ(stored(other).folder, "f1");
    // The item under another folder keeps its first stamp, so the removal did not rewrite it.
    EXPECT_EQ(stamp_of(other), 1'700'000'000'000u);
    EXPECT_EQ(read_item(reopen(), a)->folder, "");
}

TEST_F(Metadata, RemovingAnUnknownIdStillClearsItemsAndStoresTheRecord) {
    const std::string a = filed("A", "stale");
    ASSERT_TRUE(remove_entry(env(), m_session, m_active, "stale").ok());
    EXPECT_EQ(stored(a).folder, "");
    // There was no record before, so the entry comes from the removal itself.
    EXPECT_NE(entry("__quorvane_meta__"), nullptr);
    EXPECT_EQ(*get_meta(m_session), Meta{});
}

TEST_F(Metadata, AnUnreadableItemFailsTheRemovalAndNothingIsWritten) {
    filed("A", "f");
    const std::string bad = add(login("B"));
    // With the file gone, any save during the failed removal would show by bringing it back.
    std::filesystem::remove(m_path);
    make_undecryptable(bad);
    EXPECT_EQ(remove_entry(env(), m_session, m_active, "f").error(), "Could not read an item.");
    EXPECT_FALSE(std::filesystem::exists(m_path));

    // This entry can be decrypted but is no valid item, which gives a different error from the
    // unreadable one.
    put_raw(bad, "{}");
    EXPECT_EQ(remove_entry(env(), m_session, m_active, "f").error(), "An item is corrupted.");
}

}  // namespace
