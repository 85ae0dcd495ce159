/*
 * Runs export and import against real files in a temporary folder. An export reads the session's
 * vault and writes one file: the encrypted backup copies the vault's bytes, while CSV and JSON
 * carry the decrypted records. On the way in a source is read, checked as UTF-8 and parsed; a
 * preview stops there, and import_items or commit_import goes on to store the records in the
 * session's vault and save it to the active path. Storing and saving stand or fall together, so a
 * failure at either leaves no imported item behind. Failing disks and random generators are
 * simulated to show it.
 */
#include "vault/transfer/transfer.hpp"

#include "faults.hpp"
#include "records/item_record.hpp"
#include "transfer_support.hpp"
#include "vault/base/steps.hpp"
#include "vault/testing/support.hpp"

#include <quorvane/crypto/random.hpp>
#include <quorvane/crypto/vault.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

namespace {

using namespace qv::vault;
using qv::crypto::as_bytes;
using qv::records::CustomField;
using qv::records::ItemKind;
using qv::records::ItemRecord;
using qv::vault::testing::DataDirTest;
using qv::vault::testing::every_field;
using qv::vault::testing::FileSizeLimit;
using qv::vault::testing::fixture;
using qv::vault::testing::fixture_path;
using qv::vault::testing::kCheapKdf;
using qv::vault::testing::kFileTooLarge;
using qv::vault::testing::RandomThatGivesOut;
namespace fs = std::filesystem;

// The odd 123 ms keep the two units apart: entry stamps are in milliseconds and must equal kNowMs,
// while record times are in seconds and must equal kNow, the same moment with the fraction cut
// off.
constexpr std::uint64_t kNowMs = 1'700'000'000'123;
constexpr std::uint64_t kNow = 1'700'000'000;

// Fields not set here keep their defaults, so comparing a whole record with one made here also
// shows that nothing else was filled in.
ItemRecord item(ItemKind kind, std::string title) {
    ItemRecord record;
    record.kind = kind;
    record.title = std::move(title);
    return record;
}

// 07777 strips the file type from st_mode and leaves the permission, set-id and sticky bits. If
// stat fails, the failure is recorded and the zeroed struct yields 0.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Holds the session and the active path that the calls under test share. The vault lives in memory
// until an import or save_vault_file writes it, so m_vault_path usually names a file that does not
// exist yet.
class Transfer : public DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        m_clock.set_unix_ms(static_cast<std::int64_t>(kNowMs));
        m_vault_path = m_data / "default.quorvane-vault";
    }

    // Makes a brand-new, empty vault on each call and installs it under the current m_vault_path,
    // so a test that wants another file changes that member first. Nothing is saved. The reference
    // points at the vault the session holds and must not be used after the session is locked or
    // given another.
    qv::crypto::Vault& unlock() {
        auto vault = qv::crypto::Vault::create(as_bytes("master pw"), kCheapKdf);
        EXPECT_TRUE(vault.ok());
        set_unlocked(m_session, m_active, std::move(vault).value(), m_vault_path);
        return *m_session.hold().vault();
    }
    // Stores in memory under a fixed stamp of 1, which cannot be mistaken for the import time
    // kNowMs.
    void put(const std::string& id, const ItemRecord& record) {
        ASSERT_TRUE(store_item(*m_session.hold().vault(), id, record, 1).ok());
    }

    // The records of the live items, in entry order.
    std::vector<ItemRecord> items() {
        std::vector<ItemRecord> out;
        // One hold is kept for the whole loop, because vault refers to what it gives access to.
        auto held = m_session.hold();
        const auto& vault = *held.vault();
        for (const auto name : live_item_names(vault.container())) {
            auto record = read_item(vault, name);
            EXPECT_TRUE(record.ok()) << name;
            out.push_back(std::move(record).value());
        }
        return out;
    }
    // The bytes the vault would have on disk now. Comparing them with the saved file shows that
    // the save came after the last change.
    std::string file_of_vault() {
        const auto bytes = m_session.hold().vault()->to_bytes();
        return {bytes.begin(), bytes.end()};
    }
    // Writes beside the data folder, not into it. The default name is reused, so a second call
    // without a name overwrites the first source.
    fs::path write_source(const std::string& text, const std::string& name = "import.txt") {
        const auto path = m_root / name;
        spit(path, text);
        return path;
    }

    Session m_session;
    ActivePath m_active;
    fs::path m_vault_path;
};

// ---------------------------------------------------------------- export

TEST_F(Transfer, ExportsNeedAnUnlockedVault) {
    // Stays absent through all three refusals: the vault is asked for before the destination is
    // opened.
    const auto dest = m_root / "out";
    EXPECT_EQ(export_encrypted(env(), m_session, dest).error(), "Vault is locked.");
    EXPECT_EQ(export_plaintext(env(), m_session, dest, "csv").error(), "Vault is locked.");
    EXPECT_EQ(export_plaintext(env(), m_session, dest, "json").error(), "Vault is locked.");
    EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Transfer, AnEmptyVaultExportsTheHeaderOrAnEmptyArray) {
    unlock();
    const auto csv = m_root / "empty.csv";
    const auto json = m_root / "empty.json";
    ASSERT_TRUE(export_plaintext(env(), m_session, csv, "csv").ok());
    ASSERT_TRUE(export_plaintext(env(), m_session, json, "json").ok());
    EXPECT_EQ(slurp(csv),
              "folder,favorite,type,name,notes,fields,login_uri,login_username,login_password,"
              "login_totp\n");
    // With no records there is no line break either, unlike the "[" and newline that open a filled
    // list.
    EXPECT_EQ(slurp(json), "[]");
}

TEST_F(Transfer, CsvExportWritesTenColumnsForEveryKindInEntryOrder) {
    unlock();
    // Chosen for what CSV has to quote: a comma with double quotes in the title, a comma in the
    // password and a line break in the notes.
    ItemRecord mail = item(ItemKind::login, "Mail, \"work\"");
    mail.favorite = true;
    mail.folder = "folder-id";
    mail.url = "https://mail.example";
    mail.username = "alice";
    mail.password = "p,w";
    mail.totp = "JBSWY3DP";
    mail.notes = "line one\nline two";
    mail.custom = {{"PIN", "1234", true}, {"Dept", "Sales", false}};
    mail.tags = {"work"};
    ItemRecord card = item(ItemKind::card, "Visa");
    card.username = "Alice Smith";
    card.password = "4111";
    card.custom = {{"CVC", "123", true}};
    card.archived = true;
    // The ids run against the alphabet on purpose, z before a before m, so rows sorted by id would
    // fail the comparison below.
    put("z-first", mail);
    // Neither this reserved entry, nor the attachment bytes under "att:", nor the deleted item
    // further down is a live item, so none of them may become a row.
    ASSERT_TRUE(m_session.hold().vault()->put("__quorvane_meta__", as_bytes("{}"), 1).ok());
    ASSERT_TRUE(m_session.hold().vault()->put("att:x", as_bytes("bytes"), 1).ok());
    put("a-second", card);
    put("m-third", item(ItemKind::note, "Wifi"));
    put("b-fourth", item(ItemKind::identity, "Me"));
    put("gone", item(ItemKind::note, "Deleted"));
    m_session.hold().vault()->container().tombstone("gone", 2);

    const auto dest = m_root / "out.csv";
    ASSERT_TRUE(export_plaintext(env(), m_session, dest, "csv").ok());
    // A quoted cell doubles its inner quotes, so the title Mail, "work" becomes "Mail, ""work""".
    // Custom fields share one cell, one "name: value" per line: two of them need quoting for the
    // line break, the single CVC does not. The folder column stays empty although mail has a
    // folder, and the tags and the archived mark have no column at all.
    EXPECT_EQ(slurp(dest),
              "folder,favorite,type,name,notes,fields,login_uri,login_username,login_password,"
              "login_totp\n"
              ",1,login,\"Mail, \"\"work\"\"\",\"line one\nline two\",\"PIN: 1234\nDept: "
              "Sales\",https://mail.example,alice,\"p,w\",JBSWY3DP\n"
              ",,card,Visa,,CVC: 123,,Alice Smith,4111,\n"
              ",,note,Wifi,,,,,,\n"
              ",,identity,Me,,,,,,\n");
}

TEST_F(Transfer, OnlyTheExactFormatJsonWritesJson) {
    unlock();
    ItemRecord archived = item(ItemKind::login, "B");
    archived.archived = true;
    put("2", archived);
    put("1", item(ItemKind::note, "A"));
    const auto pretty = qv::records::write_item_list_pretty(items());
    // Looks at the expected text itself first. Were it empty or compact, the equality below could
    // hold without showing an indented export.
    ASSERT_EQ(pretty.substr(0, 4), "[\n  ");
    ASSERT_EQ(pretty.back(), ']');

    // Another case, a trailing space or an unknown word is no error but falls back to CSV, "auto"
    // included, although that word has its own meaning on import.
    for (const std::string format : {"json", "JSON", "Json", "json ", "csv", "", "auto"}) {
        const auto dest = m_root / "out";
        ASSERT_TRUE(export_plaintext(env(), m_session, dest, format).ok()) << format;
        const std::string written = slurp(dest);
        if (format == "json") {
            EXPECT_EQ(written, pretty);
        } else {
            EXPECT_TRUE(written.starts_with("folder,favorite,")) << format;
        }
    }
}

TEST_F(Transfer, ExportFilesArePrivateAndReplaceWhatWasThere) {
    unlock();
    put("1", item(ItemKind::login, "A"));
    const auto dest = m_root / "export";
    for (const std::string format : {"csv", "json", "encrypted"}) {
        spit(dest, "an older, longer file that the export replaces entirely");
        // Starts with a wider mode than wanted, so 0600 afterwards cannot have been inherited from
        // the old file.
        ASSERT_EQ(::chmod(dest.c_str(), 0644), 0);
        const auto written = format == "encrypted"
                                 ? export_encrypted(env(), m_session, dest)
                                 : export_plaintext(env(), m_session, dest, format);
        ASSERT_TRUE(written.ok()) << format;
        EXPECT_EQ(mode_of(dest), 0600u) << format;
        EXPECT_FALSE(slurp(dest).starts_with("an older")) << format;
    }
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);
}

TEST_F(Transfer, AMissingFolderIsNotCreated) {
    unlock();
    // Unlike save_vault_file, which creates the data folder, an export expects the folder the user
    // chose to be there.
    const auto dest = m_root / "no such folder" / "out";
    const std::string text = "No such file or directory (os error 2)";
    EXPECT_EQ(export_encrypted(env(), m_session, dest).error(), text);
    EXPECT_EQ(export_plaintext(env(), m_session, dest, "csv").error(), text);
    EXPECT_EQ(export_plaintext(env(), m_session, dest, "json").error(), text);
    EXPECT_FALSE(fs::exists(dest.parent_path()));
}

// An item that does not read is left out of the plaintext export; every
// other item is written.
TEST_F(Transfer, AnItemThatDoesNotReadIsLeftOutOfThePlaintextExport) {
    auto& vault = unlock();
    put("fine", item(ItemKind::login, "Fine"));
    const auto dest = m_root / "out";

    // An entry of another vault's key does not decrypt here.
    auto other = qv::crypto::Vault::create(as_bytes("other"), kCheapKdf);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(store_item(*other, "foreign", item(ItemKind::note, "Foreign"), 5).ok());
    // The merge takes the entry over in its sealed form, so "foreign" is listed here as a live
    // item although this vault's key cannot open it.
    vault.container().merge(other->container());
    // The other way to be unreadable: this entry decrypts, but its JSON lacks the kind that a
    // record needs.
    ASSERT_TRUE(vault.put("corrupt", as_bytes("{\"title\":\"no kind\"}"), 1).ok());
    for (const std::string format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(export_plaintext(env(), m_session, dest, format).ok());
        const std::string text = slurp(dest);
        EXPECT_NE(text.find("Fine"), std::string::npos);
        EXPECT_EQ(text.find("Foreign"), std::string::npos);
        EXPECT_EQ(text.find("no kind"), std::string::npos);
    }
    // Both formats wrote to the same path, and json came last.
    EXPECT_EQ(slurp(dest).find("[\n  {"), 0u) << "one record in the JSON export";

    EXPECT_TRUE(export_encrypted(env(), m_session, dest).ok()) << "the backup decrypts nothing";
}

TEST_F(Transfer, AnExportThatCannotBeWrittenLeavesTheOldFileWhole) {
    unlock();
    // Fifty filled records bring each of the three exports well over the 1000 bytes allowed below.
    for (int i = 0; i < 50; ++i) {
        put("id-" + std::to_string(i), every_field(ItemKind::login, "site" + std::to_string(i)));
    }
    const auto dest = m_root / "export";
    const std::string previous(100, 'x');
    spit(dest, previous);
    {
        // The limit lives only as long as this block, so it is gone before the checks that follow.
        const FileSizeLimit full(1000);
        EXPECT_EQ(export_encrypted(env(), m_session, dest).error(), kFileTooLarge);
        EXPECT_EQ(export_plaintext(env(), m_session, dest, "csv").error(), kFileTooLarge);
        EXPECT_EQ(export_plaintext(env(), m_session, dest, "json").error(), kFileTooLarge);
    }
    // The old text is whole and still alone in the folder, so a failed write neither cuts the
    // target short nor leaves a partial file beside it.
    EXPECT_EQ(slurp(dest), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);
}

TEST_F(Transfer, TheBackupOpensWithThePasswordAndTheRecoveryKey) {
    auto& vault = unlock();
    auto recovery = qv::crypto::random_key32();
    ASSERT_TRUE(recovery.ok());
    // Set before the export, since the backup can only carry the recovery key the vault has at
    // that moment.
    ASSERT_TRUE(vault.set_recovery_key(*recovery).ok());
    put("kept", item(ItemKind::login, "Kept"));
    put("deleted", item(ItemKind::login, "Deleted"));
    vault.container().tombstone("deleted", 77);

    const auto dest = m_root / "backup.quorvane-vault";
    ASSERT_TRUE(export_encrypted(env(), m_session, dest).ok());
    const std::string bytes = slurp(dest);
    EXPECT_EQ(bytes, file_of_vault());

    // Opened from the file's bytes alone, without the session, as on another machine.
    const auto by_password =
        qv::crypto::Vault::open_with_password(as_bytes(bytes), as_bytes("master pw"));
    ASSERT_TRUE(by_password.ok());
    EXPECT_EQ(read_item(*by_password, "kept")->title, "Kept");
    const auto& entries = by_password->container().entries();
    // The deleted entry travels along with its stamp of 77. A plaintext export leaves such entries
    // out, but the backup is the vault as it is.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1].deleted);
    EXPECT_EQ(entries[1].stamp, 77u);
    EXPECT_TRUE(qv::crypto::Vault::open_with_recovery_key(as_bytes(bytes), *recovery).ok());
}

// ---------------------------------------------------------------- reading the source

TEST_F(Transfer, OnlyAReadableRegularUtf8FileWithinTheBoundIsRead) {
    const auto fifo = m_root / "fifo";
    // Opening a FIFO for reading normally blocks until someone writes to it, so a reader that did
    // not check the file type would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto big = m_root / "big";
    spit(big, "");
    // One byte over 100 MiB. Growing an empty file usually makes it sparse, so the test costs
    // hardly any disk space.
    fs::resize_file(big, 100 * 1024 * 1024 + 1);
    const auto unreadable = write_source("name\nx\n", "unreadable");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    // Root may read a file of mode 0, so that row is only added for other users.
    const bool root_reads_anything = ::geteuid() == 0;

    // /dev/zero reports no size yet never ends, so a size check alone would not stop it. The last
    // four sources are broken UTF-8: a lead byte without its continuation, an encoded surrogate,
    // an overlong slash and a sequence cut off at the end of the file.
    std::vector<fs::path> refused = {
        m_root / "missing",
        m_root,
        fifo,
        "/dev/zero",
        big,
        write_source("name\nbad \xC3\x28 byte\n", "not-utf8"),
        write_source("name\n\xED\xA0\x80\n", "surrogate"),
        write_source("name\n\xC0\xAF\n", "overlong"),
        write_source("name\n\xE2\x82", "truncated"),
    };
    if (!root_reads_anything) {
        refused.push_back(unreadable);
    }
    for (const auto& path : refused) {
        // The format makes no difference, because these sources are refused before any parsing
        // starts.
        for (const std::string format : {"auto", "csv"}) {
            const auto preview = preview_import(path, format);
            ASSERT_FALSE(preview.ok()) << path;
            EXPECT_EQ(preview.error(), "Could not read the file.") << path;
        }
    }
}

TEST_F(Transfer, APreviewStoresNothingAndWorksLockedOrNot) {
    const auto src = write_source(fixture("browser_passwords.csv"));
    // The preview is given no session, so it works while locked and has no vault it could change.
    const auto locked = preview_import(src, "auto");
    ASSERT_TRUE(locked.ok());
    EXPECT_EQ(locked->size(), 4u);
    // A preview does not fill in times. Zero means the source named none, which is what later
    // tells commit_import to use the current time.
    EXPECT_EQ((*locked)[0].created_at, 0u);

    unlock();
    put("existing", item(ItemKind::note, "Existing"));
    // Saved by hand so that there is a file whose bytes can be compared after the preview.
    ASSERT_TRUE(save_vault_file(m_vault_path, *m_session.hold().vault()).ok());
    const std::string before = slurp(m_vault_path);
    const auto unlocked = preview_import(src, "auto");
    ASSERT_TRUE(unlocked.ok());
    EXPECT_EQ(*unlocked, *locked);
    EXPECT_EQ(items().size(), 1u);
    EXPECT_EQ(slurp(m_vault_path), before);
}

TEST_F(Transfer, AJsonExportSavedWithAByteOrderMarkIsReadAsJson) {
    const std::vector<ItemRecord> records = {item(ItemKind::login, "A"), item(ItemKind::card, "B")};
    const auto src =
        write_source("\xEF\xBB\xBF" + qv::records::write_item_list_pretty(records), "bom.json");
    // The mark is three bytes in front of the "[". Both the detection under "auto" and the JSON
    // parser must get past it.
    for (const std::string format : {"auto", "json"}) {
        const auto preview = preview_import(src, format);
        ASSERT_TRUE(preview.ok()) << format;
        EXPECT_EQ(*preview, records) << format;
    }
}

// ---------------------------------------------------------------- storing

TEST_F(Transfer, ImportAnswersLockedBeforeTheFileIsTouched) {
    // The source does not exist, yet the answer is about the vault: the active path is checked
    // before the file is opened.
    EXPECT_EQ(
        import_items(env(), m_session, m_active, (m_root / "missing").string(), "auto").error(),
        "Vault is locked.");
    EXPECT_EQ(commit_import(env(), m_session, m_active, {item(ItemKind::note, "x")}).error(),
              "Vault is locked.");

    // A path left without a vault: the file is read and parsed, then the
    // empty session answers.
    m_active.replace(m_session.hold(), m_vault_path);
    // The parse error wins over the locked vault here, while the well-formed CSV below gets as far
    // as the session and is told it is locked.
    const auto bad = write_source("{\"x\":1}");
    EXPECT_EQ(import_items(env(), m_session, m_active, bad, "auto").error(),
              "Not a valid Quorvane JSON export.");
    const auto good = write_source("name\nx\n", "good.csv");
    EXPECT_EQ(import_items(env(), m_session, m_active, good, "auto").error(), "Vault is locked.");
    // An empty list is no shortcut: it needs an unlocked vault too.
    EXPECT_EQ(commit_import(env(), m_session, m_active, {}).error(), "Vault is locked.");
    EXPECT_FALSE(fs::exists(m_vault_path));
}

TEST_F(Transfer, ImportStoresNewStampedItemsAfterTheExistingOnesAndSavesOnce) {
    unlock();
    put("existing", item(ItemKind::note, "Existing"));
    const auto src = write_source(fixture("browser_passwords.csv"));

    const auto count = import_items(env(), m_session, m_active, src, "csv");
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(*count, 4u);
    // The file matches the vault as it stands after the import, so the save came after the last
    // item was stored.
    EXPECT_EQ(slurp(m_vault_path), file_of_vault());

    const auto& entries = m_session.hold().vault()->container().entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].entry_name, "existing");
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    // Entry 0 is the item that was there before; the imported ones follow it.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_TRUE(std::regex_match(entries[i].entry_name, uuid)) << entries[i].entry_name;
        EXPECT_EQ(entries[i].stamp, kNowMs) << "every import is stamped with its time";
        ids.insert(entries[i].entry_name);
    }
    EXPECT_EQ(ids.size(), 4u);

    const auto stored = items();
    const auto parsed = preview_import(src, "csv");
    ASSERT_TRUE(parsed.ok());
    for (std::size_t i = 0; i < parsed->size(); ++i) {
        // An imported record is the previewed one with both times replaced and nothing else
        // changed, so the preview serves as the expected value. stored is one ahead because of the
        // existing item.
        ItemRecord expected = (*parsed)[i];
        expected.created_at = kNow;
        expected.updated_at = kNow;
        EXPECT_EQ(stored[i + 1], expected) << i;
    }

    // The same file again: every record once more, under new ids.
    ASSERT_EQ(*import_items(env(), m_session, m_active, src, "csv"), 4u);
    // 1 + 4 + 4: nothing is matched against what is already stored.
    EXPECT_EQ(items().size(), 9u);
}

TEST_F(Transfer, ImportReplacesTheTimesCommitKeepsANonZeroCreationTime) {
    unlock();
    ItemRecord dated = item(ItemKind::login, "Dated");
    dated.created_at = 1'500'000'000;
    dated.updated_at = 1'600'000'000;
    // The vault has no such attachment entry. Imports neither check the reference nor drop it.
    dated.attachments = {{"att:not-in-this-vault", "a.pdf", "application/pdf", 3, ""}};
    const ItemRecord undated = item(ItemKind::note, "Undated");
    const auto src = write_source(qv::records::write_item_list_pretty({dated, undated}));

    // Both calls get the same two records, so stored[0] and stored[1] come from import_items,
    // stored[2] and stored[3] from commit_import.
    ASSERT_EQ(*import_items(env(), m_session, m_active, src, "auto"), 2u);
    ASSERT_EQ(*commit_import(env(), m_session, m_active, {dated, undated}), 2u);

    const auto stored = items();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].created_at, kNow);
    EXPECT_EQ(stored[0].updated_at, kNow);
    // commit_import keeps the creation time 1,500,000,000 and fills in the current time only where
    // it is 0, as for the undated note. The update time is replaced in both paths.
    EXPECT_EQ(stored[2].created_at, 1'500'000'000u);
    EXPECT_EQ(stored[2].updated_at, kNow);
    EXPECT_EQ(stored[3].created_at, kNow);
    EXPECT_EQ(stored[3].updated_at, kNow);
    for (const std::size_t i : {0u, 2u}) {
        EXPECT_EQ(stored[i].attachments, dated.attachments) << "references stay as they were";
    }
    EXPECT_EQ(slurp(m_vault_path), file_of_vault());
}

TEST_F(Transfer, NothingToImportStillWritesTheVaultFile) {
    unlock();
    // White space alone parses as a source with no records, not as an error.
    const auto blank = write_source(" \n\t\r\n  ");
    EXPECT_EQ(*import_items(env(), m_session, m_active, blank, "auto"), 0u);
    EXPECT_EQ(slurp(m_vault_path), file_of_vault());
    // Removed first, so that its return can only be the work of the empty commit.
    fs::remove(m_vault_path);
    EXPECT_EQ(*commit_import(env(), m_session, m_active, {}), 0u);
    EXPECT_TRUE(fs::exists(m_vault_path));
}

TEST_F(Transfer, AStoreThatFailsEndsTheImportAndWritesNoFile) {
    unlock();
    int draws_per_item = 0;
    {
        // Counts the draws that storing one item takes instead of fixing a number that would break
        // with a change in the cryptography. The probe stays in the vault and is the one item
        // expected at the end.
        const RandomThatGivesOut counting;
        ASSERT_EQ(*commit_import(env(), m_session, m_active, {item(ItemKind::note, "probe")}), 1u);
        draws_per_item = counting.calls();
    }
    // The probe's commit saved the vault. With that file gone, one that exists at the end would
    // have come from the failed import.
    fs::remove(m_vault_path);

    // The random generator gives out in the middle of the second record.
    const RandomThatGivesOut broken(draws_per_item + 1);
    const auto src = write_source("name\nA\nB\nC\n");
    EXPECT_EQ(import_items(env(), m_session, m_active, src, "csv").error(),
              "Could not store an imported item.");
    const auto stored = items();
    // A had been stored in full before B failed, so finding just the probe shows that A was
    // removed again.
    ASSERT_EQ(stored.size(), 1u) << "the import is taken back whole";
    EXPECT_EQ(stored[0].title, "probe");
    EXPECT_FALSE(fs::exists(m_vault_path));
}

TEST_F(Transfer, AFailedSaveAnswersTheSystemsTextAndKeepsNoneOfTheItems) {
    unlock();
    const std::size_t before = items().size();
    spit(m_root / "blocked", "a file where the folder should be");
    // Keeps the vault and changes only where it is saved. Its folder would be "blocked", which is
    // a file, so the items are stored and the save then fails.
    m_active.replace(m_session.hold(), m_root / "blocked" / "default.quorvane-vault");
    const auto src = write_source("name\nA\nB\n");
    EXPECT_EQ(import_items(env(), m_session, m_active, src, "csv").error(),
              "Not a directory (os error 20)");
    EXPECT_EQ(commit_import(env(), m_session, m_active, {item(ItemKind::note, "C")}).error(),
              "Not a directory (os error 20)");
    // Covers both calls at once: neither the two rows nor the note C may stay in memory after the
    // failed save.
    EXPECT_EQ(items().size(), before);
}

// ---------------------------------------------------------------- round trips

TEST_F(Transfer, TheOwnJsonExportImportsIntoAFreshVaultFieldForField) {
    unlock();
    const std::vector<ItemRecord> originals = {
        every_field(ItemKind::login, "mail"), every_field(ItemKind::card, "visa"),
        every_field(ItemKind::note, "wifi"), every_field(ItemKind::identity, "me"),
        item(ItemKind::login, "bare")};
    for (std::size_t i = 0; i < originals.size(); ++i) {
        put("id-" + std::to_string(i), originals[i]);
    }
    const auto dest = m_root / "export.json";
    ASSERT_TRUE(export_plaintext(env(), m_session, dest, "json").ok());

    // The next unlock creates a vault with keys of its own, so the records found later can only
    // have come through the export file.
    lock_vault(m_session, m_active);
    m_vault_path = m_data / "profile-fresh.quorvane-vault";
    unlock();

    // The reviewed path keeps the creation times...
    const auto preview = preview_import(dest, "auto");
    ASSERT_TRUE(preview.ok()) << preview.error();
    EXPECT_EQ(*preview, originals);
    ASSERT_EQ(*commit_import(env(), m_session, m_active, *preview), originals.size());
    // ...the one-step import gives every item the import time.
    ASSERT_EQ(*import_items(env(), m_session, m_active, dest, "json"), originals.size());

    const auto stored = items();
    ASSERT_EQ(stored.size(), 2 * originals.size());
    for (std::size_t i = 0; i < originals.size(); ++i) {
        // Only "bare" has a creation time of 0 and receives kNow; the four filled records keep
        // 1,600,000,000.
        ItemRecord committed = originals[i];
        if (committed.created_at == 0) {
            committed.created_at = kNow;
        }
        committed.updated_at = kNow;
        EXPECT_EQ(stored[i], committed) << i;

        ItemRecord imported = originals[i];
        imported.created_at = kNow;
        imported.updated_at = kNow;
        // The five committed records fill places 0 to 4, so the imported copy of record i stands
        // at 5 + i.
        EXPECT_EQ(stored[originals.size() + i], imported) << i;
    }
}

TEST_F(Transfer, TheCsvExportReadsBackWithWhatItsColumnsCarry) {
    unlock();
    const std::vector<ItemRecord> originals = {
        every_field(ItemKind::login, "mail"), every_field(ItemKind::card, "visa"),
        every_field(ItemKind::note, "wifi"), every_field(ItemKind::identity, "me")};
    for (std::size_t i = 0; i < originals.size(); ++i) {
        put("id-" + std::to_string(i), originals[i]);
    }
    const auto dest = m_root / "export.csv";
    ASSERT_TRUE(export_plaintext(env(), m_session, dest, "csv").ok());

    // With "auto" the reader has to recognise the export by its content.
    const auto read = preview_import(dest, "auto");
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), 4u);

    // Cell values are trimmed on reading; the notes' final text has no
    // space at its ends, the passwords end in the title.
    ItemRecord login = item(ItemKind::login, "mail");
    // These notes contain "\r\n", which must come through the quoted cell unchanged.
    login.notes = originals[0].notes;
    login.username = originals[0].username;
    login.password = originals[0].password;
    login.url = originals[0].url;
    login.totp = originals[0].totp;
    EXPECT_EQ((*read)[0], login) << "favourite, folder and custom fields are not read back";

    // Only the title and the notes return. The export did write the username and password of a
    // card, but the reader uses the login columns for logins alone.
    ItemRecord card = item(ItemKind::card, "visa");
    card.notes = originals[1].notes;
    EXPECT_EQ((*read)[1], card) << "holder and number went to the login columns";

    ItemRecord note = item(ItemKind::note, "wifi");
    note.notes = originals[2].notes;
    EXPECT_EQ((*read)[2], note);

    ItemRecord identity = item(ItemKind::identity, "me");
    identity.notes = originals[3].notes;
    EXPECT_EQ((*read)[3], identity);
}

TEST_F(Transfer, AForeignExportImportsEndToEnd) {
    unlock();
    const auto count =
        import_items(env(), m_session, m_active, fixture_path("foreign_export.json"), "auto");
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(*count, 5u);
    const auto stored = items();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0].title, "Work mail");
    // Custom fields of a foreign export keep their order, and their third value arrives as true.
    EXPECT_EQ(stored[0].custom[1], (CustomField{"PIN", "4321", true}));
    EXPECT_EQ(stored[2].kind, ItemKind::note);
    // The one-step import gives this item the import time, whatever date its source may have held.
    EXPECT_EQ(stored[4].created_at, kNow);
}

}  // namespace
