/*
 * Attaches files to an item of an unlocked vault, then reads them back, saves them out and removes
 * them through the item commands. An attachment lives in two places: its bytes in a vault entry of
 * their own, under an id that starts with att:, and its description in the list of the item's
 * record. The tests check both sides, since a command that changed one alone would leave orphaned
 * bytes or a dangling reference. Failing calls are checked for their exact error text and, in
 * several tests, for leaving the entries as they were.
 */
#include "vault/items/attachments.hpp"

#include "vault/items/meta.hpp"

#include "vault/testing/vault_fixture.hpp"

#include <sys/stat.h>

namespace {

using namespace qv::vault;
using qv::records::Attachment;
using qv::records::ItemRecord;
using qv::vault::testing::login;
using qv::vault::testing::UnlockedVaultTest;

// Gives each test one saved item without attachments, which the helper attach() takes as its
// target.
class Attachments : public UnlockedVaultTest {
protected:
    // The base class has to run first: add() saves through the session and the path that it sets
    // up.
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        m_item = add(login("Passport"));
    }

    // Writes the source file and returns its path as the string the command takes. The name is the
    // caller's, since name and media type are derived from it.
    std::string file(const std::string& name, const std::string& bytes) {
        const auto path = m_root / name;
        spit(path, bytes);
        return path.string();
    }

    // Hands back the whole result unchecked, so that a test can look at the error as well as at
    // the attachment.
    qv::Result<Attachment, qv::vault::Error> attach(const std::string& src,
                                                    const std::string& category = "") {
        return add_attachment(env(), m_session, m_active, m_item, src, category);
    }

    std::string m_item;
};

TEST_F(Attachments, AttachingStoresTheBytesAndListsThemOnTheItem) {
    // Moving the clock by 2,345 ms tells the two time units apart: the record's updated_at keeps
    // whole seconds (…002), while the entry stamps keep milliseconds (…002'345).
    m_clock.advance_ms(2'345);
    const auto added = attach(file("scan.pdf", "%PDF-1.7 body"), "  Travel  ");
    ASSERT_TRUE(added.ok()) << added.error();
    // The prefix att: takes 4 of the 40 characters, which leaves 36 for the rest of the id.
    EXPECT_EQ(added->id.size(), 40u);
    EXPECT_TRUE(added->id.starts_with("att:"));
    EXPECT_EQ(added->name, "scan.pdf");
    EXPECT_EQ(added->mime, "application/pdf");
    EXPECT_EQ(added->size, 13u);
    EXPECT_EQ(added->category, "Travel");

    const auto item = stored(m_item);
    ASSERT_EQ(item.attachments.size(), 1u);
    // The item must list exactly what the command returned, so a caller can use the answer without
    // reading the item again.
    EXPECT_EQ(item.attachments[0], *added);
    EXPECT_EQ(item.updated_at, 1'700'000'002u);
    EXPECT_EQ(stamp_of(m_item), 1'700'000'002'345u);
    EXPECT_EQ(stamp_of(added->id), 1'700'000'002'345u);

    // Opening the file anew shows that the command saved the vault and did not just change the one
    // in memory.
    const auto on_disk = reopen();
    const auto bytes = on_disk.get(added->id);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "%PDF-1.7 body");
    EXPECT_EQ(list_items(m_session)->size(), 1u) << "the entry is no item";
}

TEST_F(Attachments, TheLimitIsFifteenMebibytesExactly) {
    const auto at_limit = m_root / "at-limit.bin";
    const auto over = m_root / "over.bin";
    spit(at_limit, "");
    spit(over, "");
    // resize_file needs an existing file, hence the empty ones above, and fills the added length
    // with zero bytes. 15 * 1024 * 1024 is 15'728'640, the largest size accepted; one byte more is
    // refused.
    std::filesystem::resize_file(at_limit, 15'728'640);
    std::filesystem::resize_file(over, 15'728'641);

    // The copy of the entries is compared after the refusal: a file that is too large must leave
    // neither new bytes nor a changed item.
    const auto before = vault().container().entries();
    EXPECT_EQ(attach(over.string()).error(), "That file is over the 15 MB attachment limit.");
    EXPECT_EQ(vault().container().entries(), before);

    const auto added = attach(at_limit.string());
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added->size, 15'728'640u);
}

TEST_F(Attachments, OnlyRegularFilesAreRead) {
    // A pipe without a writer would block a plain open for reading, and /dev/zero has no end, so a
    // command that failed to rule them out could hang here instead of failing.
    const auto fifo = m_root / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sources[] = {(m_root / "missing.txt").string(), fifo.string(),
                                   m_root.string(), "/dev/zero"};
    for (const auto& src : sources) {
        EXPECT_EQ(attach(src).error(), "Could not read the file.") << src;
    }
    EXPECT_TRUE(stored(m_item).attachments.empty());
}

TEST_F(Attachments, TheMediaTypeFollowsTheLowerCasedExtension) {
    // The type comes from what follows the last dot, so report.tar.gz counts as gz, which has no
    // type of its own here. A name without a dot is looked up whole: pdf is a PDF, README is
    // unknown. Unknown and empty extensions fall back to application/octet-stream.
    const std::pair<std::string, std::string> cases[] = {
        {"Scan.JPG", "image/jpeg"},
        {"photo.jpeg", "image/jpeg"},
        {"logo.svg", "image/svg+xml"},
        {"report.tar.gz", "application/octet-stream"},
        {"pdf", "application/pdf"},
        {"notes.", "application/octet-stream"},
        {"budget.XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"list.csv", "text/csv"},
        {"README", "application/octet-stream"},
    };
    for (const auto& [name, mime] : cases) {
        const auto added = attach(file(name, "x"));
        ASSERT_TRUE(added.ok()) << name;
        // Lower-casing serves the lookup alone; the stored name keeps its capitals.
        EXPECT_EQ(added->name, name);
        EXPECT_EQ(added->mime, mime) << name;
    }
}

TEST_F(Attachments, ANameThatIsNoTextBecomesFile) {
    // The byte 0xff cannot occur in UTF-8. The type follows the replacement name, which has no
    // extension, so the .png of the source no longer counts.
    const auto added = attach(file("scan\xff.png", "x"));
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added->name, "file");
    EXPECT_EQ(added->mime, "application/octet-stream");
}

TEST_F(Attachments, ABlankCategoryIsDocuments) {
    // Trimming covers Unicode spaces too: the third case has a no-break space before Tax and an
    // ideographic space after it. Spaces inside a category stay.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Documents"},
        {" \t\n", "Documents"},
        {"\xc2\xa0Tax\xe3\x80\x80", "Tax"},
        {" ID cards ", "ID cards"},
    };
    const std::string src = file("a.txt", "x");
    for (const auto& [category, kept] : cases) {
        EXPECT_EQ(attach(src, category)->category, kept) << category;
    }
}

TEST_F(Attachments, TheItemIsFoundBeforeAnythingIsStored) {
    const std::string src = file("a.txt", "secret file");
    // put_raw goes past the item commands, so it can store an entry that decrypts but is no
    // record, and a well-formed record under an attachment's id.
    put_raw("corrupt", "[]");
    put_raw("att:item-like", "{\"kind\":\"login\",\"title\":\"looks like an item\"}");
    // Taken after the two raw entries, so that the comparison at the end covers just what the
    // failing calls did.
    const auto before = vault().container().entries();
    const std::pair<std::string, std::string> cases[] = {
        {"no-such-item", "Item not found."},
        {"corrupt", "Item is corrupted."},
        {"__quorvane_meta__", "Item not found."},
        {"att:item-like", "Item not found."},
    };
    // The last case would read as an item if its text alone counted; the prefix of its id rules it
    // out.
    for (const auto& [item, text] : cases) {
        EXPECT_EQ(add_attachment(env(), m_session, m_active, item, src, "").error(), text) << item;
    }
    EXPECT_EQ(vault().container().entries(), before) << "no orphaned bytes";
}

TEST_F(Attachments, BytesComeBackAsStandardBase64) {
    // 100 bytes make 33 groups of three and one byte over: 33 times eHh4, then eA== with its
    // padding, 136 characters.
    std::string long_text;
    for (int i = 0; i < 33; ++i) {
        long_text += "eHh4";
    }
    long_text += "eA==";  // 100 bytes in one line, no breaks
    // The bytes fb ff fe encode to +//+, which tells the standard alphabet from the URL-safe one.
    // That string is built with its length because it ends in a zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("\xfb\xff\xfe\x00", 4), "+//+AA=="},
        {std::string(100, 'x'), long_text},
    };
    for (const auto& [bytes, text] : cases) {
        const auto added = attach(file("f.bin", bytes));
        ASSERT_TRUE(added.ok());
        EXPECT_EQ(get_attachment(m_session, added->id).value(), text);
    }
}

TEST_F(Attachments, SaveWritesTheBytesToTheChosenFile) {
    // The length of 6 is given because the zero byte would otherwise end the string after PNG.
    const auto added = attach(file("id.png", std::string("\x89PNG\0\1", 6)));
    ASSERT_TRUE(added.ok());
    const auto dest = m_root / "copy.png";
    // The old file is longer than the 6 new bytes, so writing over its start without dropping the
    // rest would show in the comparison.
    spit(dest, "an older, longer file in the way");
    ASSERT_TRUE(save_attachment(env(), m_session, added->id, dest.string()).ok());
    EXPECT_EQ(slurp(dest), std::string("\x89PNG\0\1", 6));

    EXPECT_EQ(
        save_attachment(env(), m_session, added->id, (m_root / "no-dir" / "x").string()).error(),
        "No such file or directory (os error 2)");
}

TEST_F(Attachments, OnlyAttachmentEntriesAreHandedOut) {
    ASSERT_TRUE(save_meta(env(), m_session, m_active, {}).ok());
    const auto dest = m_root / "out";
    // m_item names an entry that does exist, so looking an id up is not enough: the command must
    // also tell an attachment from other entries.
    for (const std::string& id :
         {std::string("att:none"), m_item, std::string("__quorvane_meta__")}) {
        EXPECT_EQ(get_attachment(m_session, id).error(), "Attachment not found.") << id;
        EXPECT_EQ(save_attachment(env(), m_session, id, dest.string()).error(),
                  "Attachment not found.")
            << id;
    }
    // The refusal must come before the destination is opened, or an empty file would be left
    // there.
    EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST_F(Attachments, RemovingTakesTheEntryAndTheReferenceAway) {
    const auto first = attach(file("a.txt", "one"));
    const auto second = attach(file("b.txt", "two"));
    ASSERT_TRUE(first.ok() && second.ok());
    // 1,001 ms moves the seconds by one and leaves a millisecond over, so updated_at and the entry
    // stamp can be told apart again.
    m_clock.advance_ms(1'001);

    ASSERT_TRUE(remove_attachment(env(), m_session, m_active, m_item, first->id).ok());
    EXPECT_EQ(get_attachment(m_session, first->id).error(), "Attachment not found.");
    // entry() finds tombstones too, so a null pointer means the entry is gone altogether, not just
    // marked as deleted.
    EXPECT_EQ(entry(first->id), nullptr) << "no tombstone";
    const auto item = stored(m_item);
    EXPECT_EQ(item.attachments, std::vector<Attachment>{*second});
    EXPECT_EQ(item.updated_at, 1'700'000'001u);
    EXPECT_EQ(stamp_of(m_item), 1'700'000'001'001u);
    // The removal must have reached the file as well, where the bytes would otherwise remain.
    EXPECT_FALSE(reopen().get(first->id).ok());

    ASSERT_TRUE(remove_attachment(env(), m_session, m_active, m_item, "att:never").ok())
        << "an id without an entry is still dropped from the item";
}

TEST_F(Attachments, RemovingKeepsWhatAnotherItemStillNeeds) {
    const auto added = attach(file("a.txt", "shared"));
    ASSERT_TRUE(added.ok());
    // The copy lists the same id, so two items now share one entry of bytes. Removal from the
    // first may drop its reference but must keep the bytes for the second.
    ItemRecord copy = login("Imported copy");
    copy.attachments.push_back(*added);
    const std::string copy_id = add(copy);
    const std::string other = add(login("Other"));

    ASSERT_TRUE(remove_attachment(env(), m_session, m_active, m_item, added->id).ok());
    EXPECT_TRUE(stored(m_item).attachments.empty());
    EXPECT_TRUE(get_attachment(m_session, added->id).ok()) << "the copy still lists it";

    // The id of an item is passed as the attachment's id. The call succeeds, as for an unknown id,
    // but must not delete the item stored under it.
    ASSERT_TRUE(remove_attachment(env(), m_session, m_active, m_item, other).ok());
    EXPECT_TRUE(read_item(vault(), other).ok()) << "an item id names no attachment entry";

    EXPECT_EQ(remove_attachment(env(), m_session, m_active, "missing", added->id).error(),
              "Item not found.");
    EXPECT_EQ(remove_attachment(env(), m_session, m_active, added->id, added->id).error(),
              "Item not found.");
    // Both failed calls named a real attachment, so the bytes and the copy's reference are checked
    // once more.
    EXPECT_TRUE(get_attachment(m_session, added->id).ok());
    EXPECT_EQ(stored(copy_id).attachments.size(), 1u);
}

}  // namespace
