// A command that answers a failure leaves the vault as it was, in memory and
// on disk; and no save makes a file larger than an unlock reads.
#include "faults.hpp"
#include "vault/testing/vault_fixture.hpp"

#include "vault/access/lifecycle.hpp"
#include "vault/access/recovery.hpp"
#include "vault/items/attachments.hpp"
#include "vault/items/meta.hpp"
#include "vault/transfer/transfer.hpp"

#include <functional>

namespace {

using namespace qv::vault;
using namespace qv::vault::testing;
using qv::records::ItemRecord;

class FailedChange : public UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        m_first = add(login("First", "pw-1"));
        m_second = add(login("Second", "pw-2"));
        spit(m_root / "scan.txt", "scanned");
        auto attached =
            add_attachment(env(), m_session, m_active, m_first, (m_root / "scan.txt").string(), "");
        ASSERT_TRUE(attached.ok());
        m_attachment = attached->id;
        qv::records::Meta meta;
        meta.folders.push_back({"f1", "Bank"});
        ASSERT_TRUE(save_meta(env(), m_session, m_active, meta).ok());
        spit(m_root / "import.json", R"([{"kind":"note","title":"Imported"}])");
    }

    std::string m_first;
    std::string m_second;
    std::string m_attachment;
};

TEST_F(FailedChange, ACommandWhoseSaveFailsChangesNothing) {
    const Env e = env();
    struct Case {
        const char* name;
        std::function<bool()> run;  // true when the command answered ok
    };
    const std::vector<Case> cases = {
        {"save_item new",
         [&] { return save_item(e, m_session, m_active, std::nullopt, login("New")).ok(); }},
        {"save_item edit",
         [&] { return save_item(e, m_session, m_active, m_first, login("Renamed")).ok(); }},
        {"delete_item", [&] { return delete_item(e, m_session, m_active, m_first).ok(); }},
        {"set_archived", [&] { return set_archived(e, m_session, m_active, m_second, true).ok(); }},
        {"move_items",
         [&] {
             return move_items(e, m_session, m_active, {m_first, m_second}, "f1").ok();
         }},
        {"add_attachment",
         [&] {
             return add_attachment(e, m_session, m_active, m_second, (m_root / "scan.txt").string(),
                                   "")
                 .ok();
         }},
        {"remove_attachment",
         [&] { return remove_attachment(e, m_session, m_active, m_first, m_attachment).ok(); }},
        {"save_meta", [&] { return save_meta(e, m_session, m_active, {}).ok(); }},
        {"remove_entry", [&] { return remove_entry(e, m_session, m_active, "f1").ok(); }},
        {"import_items",
         [&] {
             return import_items(e, m_session, m_active, (m_root / "import.json").string(), "auto")
                 .ok();
         }},
        {"commit_import",
         [&] { return commit_import(e, m_session, m_active, {login("Committed")}).ok(); }},
        {"regenerate_recovery_key",
         [&] { return regenerate_recovery_key(env(), m_session, m_active).ok(); }},
    };
    for (const Case& c : cases) {
        const auto before_list = list_items(m_session);
        ASSERT_TRUE(before_list.ok());
        const auto before_meta = get_meta(m_session);
        const auto before_memory = vault().to_bytes();
        const std::string before_disk = slurp(m_path);
        {
            // A full disk: no vault write gets through.
            const FileSizeLimit full(16);
            EXPECT_FALSE(c.run()) << c.name;
        }
        const auto after_list = list_items(m_session);
        ASSERT_TRUE(after_list.ok()) << c.name;
        ASSERT_EQ(after_list->size(), before_list->size()) << c.name;
        for (std::size_t i = 0; i < after_list->size(); ++i) {
            EXPECT_EQ((*after_list)[i].id, (*before_list)[i].id) << c.name;
            EXPECT_EQ((*after_list)[i].title, (*before_list)[i].title) << c.name;
            EXPECT_EQ((*after_list)[i].archived, (*before_list)[i].archived) << c.name;
            EXPECT_EQ((*after_list)[i].folder, (*before_list)[i].folder) << c.name;
        }
        EXPECT_EQ(*get_meta(m_session), *before_meta) << c.name;
        EXPECT_EQ(vault().to_bytes(), before_memory) << c.name;
        EXPECT_EQ(slurp(m_path), before_disk) << c.name;
    }
    // The next save that succeeds carries none of the failed changes.
    const auto added = save_item(e, m_session, m_active, std::nullopt, login("Later"));
    ASSERT_TRUE(added.ok());
    const qv::crypto::Vault on_disk = reopen();
    EXPECT_TRUE(read_item(on_disk, m_first).ok());
    EXPECT_TRUE(on_disk.get(m_attachment).ok());
    EXPECT_FALSE(read_item(on_disk, m_second)->archived);
}

TEST_F(FailedChange, ASaveLargerThanAnUnlockReadsIsRefusedBeforeAnythingIsWritten) {
    const std::string before = slurp(m_path);
    // The real bound is 4 GiB; the same check with a bound this vault passes
    // by a byte.
    const std::uint64_t bound = before.size();
    ASSERT_TRUE(save_item(env(), m_session, m_active, std::nullopt, login("Grows")).ok());
    const std::string grown = slurp(m_path);
    ASSERT_GT(grown.size(), bound);
    {
        KnownVersion known = read_known_version(m_path);
        auto locked = LockedWrite::begin(m_path, vault(), known, env().clock());
        ASSERT_TRUE(locked.ok());
        const auto written = locked->write(vault(), bound);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), "File too large (os error 27)");
    }
    EXPECT_EQ(slurp(m_path), grown);
    const auto refused = write_vault_file(m_root / "backup", vault(), bound);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(std::filesystem::exists(m_root / "backup"));
    for (const auto& entry : std::filesystem::directory_iterator(m_root)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".backup.tmp-"));
    }
}

TEST_F(FailedChange, AFileOverTheBoundIsNotReadAtAll) {
    lock_vault(m_session, m_active);
    // Sparse: the size is past the bound, the disk holds almost nothing.
    std::filesystem::resize_file(m_path, kMaxVaultFileBytes + 1);
    const auto unlocked = unlock_vault(env(), m_session, m_active, std::nullopt, "pw");
    ASSERT_FALSE(unlocked.ok());
    EXPECT_EQ(unlocked.error(), "No vault found on this device.");
}

}  // namespace
