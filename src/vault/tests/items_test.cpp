/*
 * Runs the commands on items, metadata and attachments against a vault that the fixture has
 * unlocked, then checks the answer, the entries in memory and often the file read back. The
 * session holds the vault, the active state holds the path, and a settable clock gives the times;
 * reading needs only the session, while changes need all three and write the file. Tests often
 * spoil or plant an entry directly, behind the commands, to see how they answer. Record times are
 * in whole seconds, entry stamps in milliseconds.
 */
#include "vault/items/items.hpp"

#include "vault/items/attachments.hpp"
#include "vault/items/audit.hpp"
#include "vault/items/meta.hpp"
#include "vault/testing/vault_fixture.hpp"

#include <functional>

namespace {

using namespace qv::vault;
using qv::records::Attachment;
using qv::records::ItemRecord;
using qv::vault::testing::login;
using qv::vault::testing::UnlockedVaultTest;

// Adds nothing of its own; helpers such as add, stored, stamp_of, put_raw and reopen come with the
// base.
class Items : public UnlockedVaultTest {};

TEST_F(Items, EveryCommandAnswersLockedAfterLocking) {
    // Added while the vault is still open, so the commands below get an id that really exists and
    // cannot fail for want of an item.
    const std::string id = add(login("A"));
    lock_vault(m_session, m_active);
    const auto e = env();
    // Each lambda reduces its result to the error, so commands with different result types fit in
    // one table. Nothing was stored under "att:x", so the expected answer also shows that the lock
    // is checked before the name is looked up.
    const std::vector<std::function<Error()>> commands = {
        [&] { return list_items(m_session).error(); },
        [&] { return get_item(m_session, id).error(); },
        [&] { return save_item(e, m_session, m_active, std::nullopt, login("B")).error(); },
        [&] { return delete_item(e, m_session, m_active, id).error(); },
        [&] { return set_archived(e, m_session, m_active, id, true).error(); },
        [&] { return move_items(e, m_session, m_active, {id}, "f").error(); },
        [&] { return get_meta(m_session).error(); },
        [&] { return save_meta(e, m_session, m_active, {}).error(); },
        [&] { return remove_entry(e, m_session, m_active, "f").error(); },
        [&] { return add_attachment(e, m_session, m_active, id, "/etc/hostname", "").error(); },
        [&] { return get_attachment(m_session, "att:x").error(); },
        [&] {
            return save_attachment(env(), m_session, "att:x", (m_root / "out").string()).error();
        },
        [&] { return remove_attachment(e, m_session, m_active, id, "att:x").error(); },
        [&] { return audit_passwords(m_session).error(); },
        [&] { return find_duplicates(m_session).error(); },
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i](), "Vault is locked.") << "command " << i;
    }
}

TEST_F(Items, ChangesNeedThePathAsWellAsTheVault) {
    const std::string id = add(login("A"));
    // Drops only the path and leaves the vault in the session, a state that locking does not
    // produce.
    m_active.replace(m_session.hold(), std::nullopt);
    EXPECT_EQ(save_item(env(), m_session, m_active, id, login("B")).error(), "Vault is locked.");
    // The refused save must not have touched the record in memory either.
    EXPECT_EQ(stored(id).title, "A");
    EXPECT_TRUE(list_items(m_session).ok()) << "reading needs only the vault";
}

TEST(TitleOrder, LowersFullyThenComparesBytes) {
    struct Case {
        std::string_view a, b;
        bool less;
    };
    // False in both directions means equal, as for "Bank" and "bank"; the sort relies on this to
    // leave such titles in stored order. The literals are split after \x89 and \xa9 because a hex
    // escape takes in every hex digit that follows, and the c of "cole" is one.
    const Case cases[] = {
        {"apple", "Banana", true},
        {"Bank", "bank", false},
        {"bank", "Bank", false},
        {"z",
         "\xc3\x89"
         "cole",
         true},  // École: its first byte is above every ASCII byte
        {"\xc3\x89"
         "cole",
         "\xc3\xa9"
         "cole",
         false},  // École and école are equal
        {"ab", "abc", true},
        {"", "a", true},
        {"\xce\x9f\xce\xa3", "\xce\xbf\xcf\x82", false},  // ΟΣ lowers to ος, final sigma
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_less_ci(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

TEST_F(Items, ListSortsByTitleWithoutCaseAndKeepsStoredOrderOfEquals) {
    // Each pair gives the titles in the order they are added and the order they must be listed in.
    // For b, A, a the last two are equal without case, so A stays before a because it was stored
    // first.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"b", "A", "a"}, {"A", "a", "b"}},
        {{"Zeta", "alpha"}, {"alpha", "Zeta"}},
        {{"\xc3\x89tude", "zoo"}, {"zoo", "\xc3\x89tude"}},
        {{"bank", "Bank", "BANK", "apple"}, {"apple", "bank", "Bank", "BANK"}},
    };
    for (const auto& [titles, expected] : cases) {
        // Empties the listing left by the previous case. The deleted entries stay behind as
        // tombstones, which the listing does not show.
        const auto before = list_items(m_session);
        ASSERT_TRUE(before.ok());
        for (const auto& summary : *before) {
            ASSERT_TRUE(delete_item(env(), m_session, m_active, summary.id).ok());
        }
        for (const auto& title : titles) {
            add(login(title));
        }
        const auto listed = list_items(m_session);
        ASSERT_TRUE(listed.ok());
        std::vector<std::string> order;
        for (const auto& summary : *listed) {
            order.push_back(summary.title);
        }
        EXPECT_EQ(order, expected);
    }
}

TEST_F(Items, ListShowsLiveItemsOnlyWithTheirSummaryFields) {
    EXPECT_TRUE(list_items(m_session)->empty());

    ItemRecord full = login("Mail", "secret", "https://mail.example.com");
    full.username = "ann";
    full.favorite = true;
    full.folder = "f1";
    full.notes = "n";
    const std::string kept = add(full);
    const std::string archived = add(login("Old"));
    ASSERT_TRUE(set_archived(env(), m_session, m_active, archived, true).ok());
    const std::string gone = add(login("Gone"));
    ASSERT_TRUE(delete_item(env(), m_session, m_active, gone).ok());
    // The metadata and the attachment below are entries of the same vault. With them it holds
    // five: two live items, one tombstone and these two, of which only the items may be listed.
    ASSERT_TRUE(save_meta(env(), m_session, m_active, {{{"m", "Ann"}}, {}}).ok());
    put_raw("att:0", "file bytes");

    const auto listed = list_items(m_session);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 2u);
    // "Mail" sorts before "Old", so the positions are fixed. The archived item is listed too, with
    // its flag set.
    const auto& mail = (*listed)[0];
    EXPECT_EQ(mail.id, kept);
    EXPECT_EQ(mail.kind, qv::records::ItemKind::login);
    EXPECT_EQ(mail.title, "Mail");
    EXPECT_EQ(mail.username, "ann");
    EXPECT_EQ(mail.url, "https://mail.example.com");
    EXPECT_TRUE(mail.favorite);
    EXPECT_FALSE(mail.archived);
    EXPECT_EQ(mail.folder, "f1");
    EXPECT_EQ(mail.updated_at, 1'700'000'000u);
    EXPECT_EQ((*listed)[1].id, archived);
    EXPECT_TRUE((*listed)[1].archived);
}

// An item that does not read hides none of the others: it is listed under
// its failure, with nothing of its own, and the user can delete it.
TEST_F(Items, AnUnreadableItemIsListedUnderItsFailureAndCanBeDeleted) {
    // The spoil function damages a stored item by its id; title is what the listing then shows in
    // place of the real one, and get_error is what get_item answers for the same entry.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
        const char* title;
        const char* get_error;
    };
    // The two texts differ on purpose: an entry that does not decrypt is listed as "Could not read
    // an item." but get_item calls it not found, while one that decrypts to something else is
    // called corrupted by both.
    const Case cases[] = {
        {"does not decrypt", [this](const std::string& id) { make_undecryptable(id); },
         "Could not read an item.", "Item not found."},
        {"no item record",
         [this](const std::string& id) { put_raw(id, "{\"title\":\"no kind\"}"); },
         "An item is corrupted.", "Item is corrupted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemRecord sound = login("Sound", "pw", "https://sound.example");
        sound.favorite = true;
        const std::string kept = add(sound);
        // The url and folder are filled in before the item is spoiled, so that the empty fields
        // checked below mean something.
        ItemRecord secret = login("Bank", "pw", "https://bank.example");
        secret.folder = "f";
        const std::string bad = add(secret);
        c.spoil(bad);

        const auto listed = list_items(m_session);
        ASSERT_TRUE(listed.ok());
        ASSERT_EQ(listed->size(), 2u);
        // Found by id, so the test does not depend on where the failure text sorts among the
        // titles.
        const auto& shown = (*listed)[0].id == bad ? (*listed)[0] : (*listed)[1];
        const auto& other = (*listed)[0].id == bad ? (*listed)[1] : (*listed)[0];
        EXPECT_EQ(other.id, kept);
        EXPECT_EQ(other.title, "Sound");
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.kind, qv::records::ItemKind::note);
        // The joined string is empty only if all three fields are.
        EXPECT_EQ(shown.username + shown.url + shown.folder, "");
        EXPECT_FALSE(shown.favorite || shown.archived);
        EXPECT_EQ(shown.updated_at, 0u);
        EXPECT_EQ(get_item(m_session, bad).error(), c.get_error);

        ASSERT_TRUE(delete_item(env(), m_session, m_active, bad).ok());
        const auto after = list_items(m_session);
        ASSERT_TRUE(after.ok());
        ASSERT_EQ(after->size(), 1u);
        EXPECT_EQ((*after)[0].id, kept);
        // The next case expects exactly two listed items, so this one must leave none behind.
        ASSERT_TRUE(delete_item(env(), m_session, m_active, kept).ok());
    }
}

TEST_F(Items, GetItemAnswersTheRecordOrWhyNot) {
    ItemRecord record = login("Bank", "pw", "https://bank.example");
    // A creation time that the caller sets is kept by the save; a record without one gets the time
    // of the clock, as the save test further down shows.
    record.created_at = 5;
    const std::string id = add(record);
    const auto got = get_item(m_session, id);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->title, "Bank");
    EXPECT_EQ(got->password, "pw");
    EXPECT_EQ(got->created_at, 5u);

    const std::string bad = add(login("B"));
    make_undecryptable(bad);
    put_raw("corrupt", "[1,2]");
    // The content would read as an item, so only the name can be the reason why get_item answers
    // that there is none.
    put_raw("att:json", "{\"kind\":\"login\",\"title\":\"file that looks like an item\"}");
    const std::pair<std::string, std::string> cases[] = {
        {"missing", "Item not found."},           {bad, "Item not found."},
        {"corrupt", "Item is corrupted."},        {"att:json", "Item not found."},
        {"__quorvane_meta__", "Item not found."},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(get_item(m_session, name).error(), text) << name;
    }
}

TEST_F(Items, SaveMakesANewIdAndStampsTheEntry) {
    const std::string id = add(login("A"));
    // The text form of a random UUID: 36 characters with hyphens, and the version digit 4 at index
    // 14, after groups of 8 and 4 digits and two hyphens.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    const auto record = stored(id);
    EXPECT_EQ(record.updated_at, 1'700'000'000u);
    EXPECT_EQ(record.created_at, 1'700'000'000u);
    EXPECT_EQ(stamp_of(id), 1'700'000'000'000u);
    EXPECT_TRUE(read_item(reopen(), id).ok()) << "the file is written";

    const std::string second = add(login("B"));
    // 61,500 ms later the entry stamp ends in 061'500, while the time in the record is cut to
    // whole seconds and ends in 061, not rounded up to 062.
    m_clock.advance_ms(61'500);
    ItemRecord changed = login("A2");
    changed.created_at = 42;
    // Saving under a given id answers that same id and makes no new one.
    ASSERT_EQ(*save_item(env(), m_session, m_active, id, changed), id);
    EXPECT_EQ(vault().container().names(), (std::vector<std::string_view>{id, second}))
        << "stored again in its place";
    EXPECT_EQ(stored(id).title, "A2");
    EXPECT_EQ(stored(id).created_at, 42u);
    EXPECT_EQ(stored(id).updated_at, 1'700'000'061u);
    EXPECT_EQ(stamp_of(id), 1'700'000'061'500u);
}

TEST_F(Items, SaveUnderADeletedIdMakesItLiveAgain) {
    const std::string id = add(login("A"));
    ASSERT_TRUE(delete_item(env(), m_session, m_active, id).ok());
    ASSERT_TRUE(save_item(env(), m_session, m_active, id, login("Back")).ok());
    EXPECT_EQ(stored(id).title, "Back");
    // The entries include tombstones, so a count of one shows that the save replaced the tombstone
    // and did not add a second entry beside it.
    EXPECT_EQ(vault().container().entries().size(), 1u);
}

TEST_F(Items, ChangingCommandsRefuseIdsOfTheMetadataAndAttachments) {
    ASSERT_TRUE(save_meta(env(), m_session, m_active, {{}, {{"f", "Bills"}}}).ok());
    put_raw("att:1", "the file");
    // Compared with the entries after the loop, so a refused command may not add, remove or
    // restamp anything.
    const auto before = vault().container().entries();

    for (const std::string id : {"__quorvane_meta__", "att:1"}) {
        EXPECT_EQ(save_item(env(), m_session, m_active, id, login("X")).error(),
                  "Could not save the item.")
            << id;
        EXPECT_EQ(delete_item(env(), m_session, m_active, id).error(), "Item not found.") << id;
        EXPECT_EQ(set_archived(env(), m_session, m_active, id, true).error(), "Item not found.")
            << id;
    }
    EXPECT_EQ(vault().container().entries(), before);
    EXPECT_EQ(get_meta(m_session)->folders.size(), 1u);
}

TEST_F(Items, DeleteLeavesATombstoneEvenForAnUnknownId) {
    const std::string id = add(login("A"));
    // Sets the time of deletion apart from that of the save: both tombstones must carry the stamp
    // ending in 007, which the first entry did not have before.
    m_clock.advance_ms(7);
    ASSERT_TRUE(delete_item(env(), m_session, m_active, id).ok());
    // An id that was never stored is no error; it gets a tombstone like the other.
    ASSERT_TRUE(delete_item(env(), m_session, m_active, "never-there").ok());

    // Read back from the file, so the tombstones are known to be written and not only held in
    // memory.
    const auto on_disk = reopen();
    ASSERT_EQ(on_disk.container().entries().size(), 2u);
    for (const auto& e : on_disk.container().entries()) {
        EXPECT_TRUE(e.deleted) << e.entry_name;
        EXPECT_EQ(e.stamp, 1'700'000'000'007u) << e.entry_name;
    }
    EXPECT_TRUE(list_items(m_session)->empty());
}

TEST_F(Items, DeleteRemovesOnlyTheAttachmentEntriesNoOtherItemNeeds) {
    const std::string other = add(login("Other"));
    put_raw("att:own-1", "one");
    put_raw("att:own-2", "two");
    put_raw("att:shared", "shared");
    // A second item that lists the shared attachment. While it lives, deleting the owner must
    // leave that entry in place.
    ItemRecord copy = login("Imported copy");
    copy.attachments.push_back(Attachment{"att:shared", "s.txt", "text/plain", 6, "Documents"});
    const std::string copy_id = add(copy);

    ItemRecord owner = login("Owner");
    for (const std::string att : {"att:own-1", "att:own-2", "att:shared"}) {
        owner.attachments.push_back(Attachment{att, "f", "text/plain", 3, "Documents"});
    }
    // References that name no attachment entry never remove anything.
    owner.attachments.push_back(Attachment{other, "x", "text/plain", 1, ""});
    owner.attachments.push_back(Attachment{"__quorvane_meta__", "x", "text/plain", 1, ""});
    // Puts a metadata entry in the vault, so that the check after the deletion has something that
    // could have been lost.
    ASSERT_TRUE(save_meta(env(), m_session, m_active, {}).ok());
    const std::string owner_id = add(owner);

    ASSERT_TRUE(delete_item(env(), m_session, m_active, owner_id).ok());
    // A deleted item leaves an entry marked as deleted, but here no entry may be found at all.
    EXPECT_EQ(entry("att:own-1"), nullptr) << "removed for good, no tombstone";
    EXPECT_EQ(entry("att:own-2"), nullptr);
    EXPECT_TRUE(vault().get("att:shared").ok()) << "the copy still lists it";
    EXPECT_TRUE(read_item(vault(), other).ok());
    EXPECT_TRUE(vault().get("__quorvane_meta__").ok());

    ASSERT_TRUE(delete_item(env(), m_session, m_active, copy_id).ok());
    EXPECT_EQ(entry("att:shared"), nullptr) << "the last item that listed it is gone";
}

TEST_F(Items, DeleteKeepsAttachmentsWhileAnotherItemCannotBeRead) {
    // It has to be a sound item when it is added; it is spoiled only after the owner has been
    // stored.
    const std::string unreadable = add(login("U"));
    put_raw("att:a", "bytes");
    ItemRecord owner = login("Owner");
    owner.attachments.push_back(Attachment{"att:a", "f", "text/plain", 5, "Documents"});
    const std::string owner_id = add(owner);
    make_undecryptable(unreadable);

    ASSERT_TRUE(delete_item(env(), m_session, m_active, owner_id).ok());
    // Nobody can tell whether the unreadable item lists this attachment too, so the bytes must
    // stay, even though no readable item refers to them any more.
    EXPECT_TRUE(vault().get("att:a").ok());
    // The owner itself is deleted all the same; only the cleaning up of its attachments is held
    // back.
    EXPECT_FALSE(read_item(vault(), owner_id).ok());
}

TEST_F(Items, ArchivingStampsTheEntryAndTheRecord) {
    const std::string id = add(login("A"));
    // 90,250 ms show both units at once: 090 seconds in the record and 090'250 in the entry stamp.
    m_clock.advance_ms(90'250);
    ASSERT_TRUE(set_archived(env(), m_session, m_active, id, true).ok());
    EXPECT_TRUE(stored(id).archived);
    EXPECT_EQ(stored(id).updated_at, 1'700'000'090u);
    // A stale copy from the phone must not tie with this change on the stamp.
    EXPECT_EQ(stamp_of(id), 1'700'000'090'250u);
    EXPECT_TRUE(read_item(reopen(), id)->archived);

    ASSERT_TRUE(set_archived(env(), m_session, m_active, id, false).ok());
    EXPECT_FALSE(stored(id).archived);
}

TEST_F(Items, ArchivingAnswersForItemsThatDoNotRead) {
    // Planted in memory without writing the file, so the file does not exist yet and the last
    // check can tell whether a refused command wrote one.
    put_raw("corrupt", "not json");
    EXPECT_EQ(set_archived(env(), m_session, m_active, "missing", true).error(), "Item not found.");
    EXPECT_EQ(set_archived(env(), m_session, m_active, "corrupt", true).error(),
              "Item is corrupted.");
    EXPECT_FALSE(std::filesystem::exists(m_path)) << "a refused change writes nothing";
}

TEST_F(Items, MoveCountsTheItemsItFiledAndSkipsTheRest) {
    const std::string a = add(login("A"));
    const std::string b = add(login("B"));
    const std::string c = add(login("C"));
    ItemRecord filed = login("Filed");
    filed.folder = "old";
    const std::string d = add(filed);
    // Makes the metadata entry exist, so that its id in the list below is skipped for what it is
    // and not because it is missing.
    ASSERT_TRUE(save_meta(env(), m_session, m_active, {}).ok());
    put_raw("corrupt", "{}");
    m_clock.advance_ms(3'999);

    // Of six ids, three count as moved: a, b and a again. The unknown id, the metadata and the
    // corrupt entry are passed over without failing the command or stopping the items after them.
    const auto moved = move_items(env(), m_session, m_active,
                                  {a, "nowhere", b, "__quorvane_meta__", "corrupt", a}, "f1");
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(*moved, 3u) << "a listed twice is moved twice";
    for (const auto& id : {a, b}) {
        EXPECT_EQ(stored(id).folder, "f1");
        // 3,999 ms are cut to 3 seconds. For a this holds after its second move as well, although
        // its entry stamp has by then reached 004'000: the record takes its time from the clock,
        // not from the stamp.
        EXPECT_EQ(stored(id).updated_at, 1'700'000'003u);
    }
    EXPECT_EQ(stamp_of(b), 1'700'000'003'999u);
    // The clock stands still during the command, so the second move would repeat the stamp
    // 003'999; it gets the next millisecond instead, and the later change stays the newer one.
    EXPECT_EQ(stamp_of(a), 1'700'000'004'000u) << "its second move is stamped above its first";
    EXPECT_EQ(stored(c).folder, "");
    // An item that was not listed keeps even its old stamp; the command does not store it again.
    EXPECT_EQ(stamp_of(c), 1'700'000'000'000u);
    EXPECT_EQ(read_item(reopen(), a)->folder, "f1");

    EXPECT_EQ(*move_items(env(), m_session, m_active, {d}, ""), 1u);
    EXPECT_EQ(stored(d).folder, "") << "an empty folder clears it";
}

TEST_F(Items, MovingNothingStillWritesTheFile) {
    // The fixture leaves no file behind, so the one found at the end can only come from the move.
    EXPECT_FALSE(std::filesystem::exists(m_path));
    EXPECT_EQ(*move_items(env(), m_session, m_active, {}, "f"), 0u);
    EXPECT_TRUE(std::filesystem::exists(m_path));
}

}  // namespace
