#include "vault/base/steps.hpp"

#include "vault/testing/support.hpp"

namespace {

using namespace qv::vault;
using qv::crypto::as_bytes;
using qv::vault::testing::DataDirTest;
using qv::vault::testing::new_vault;

qv::records::ItemRecord titled(std::string title) {
    qv::records::ItemRecord record;
    record.title = std::move(title);
    return record;
}

TEST(EntryNames, ItemNamesExcludeOnlyTheMetadataAndAttachments) {
    const std::pair<std::string_view, bool> cases[] = {
        {"3f2a9c1e-0000-4000-8000-000000000000", true},
        {"__quorvane_meta__", false},
        {"__quorvane_meta__ ", true},
        {"att:3f2a9c1e-0000-4000-8000-000000000000", false},
        {"att:", false},
        {"ATT:x", true},
        {"att", true},
        {"", true},
    };
    for (const auto& [name, item] : cases) {
        EXPECT_EQ(is_item_name(name), item) << name;
    }
}

TEST(EntryNames, TheLiveItemWalkKeepsEntryOrderAndSkipsTheRest) {
    auto vault = new_vault();
    ASSERT_TRUE(store_item(vault, "b", titled("B"), 1).ok());
    ASSERT_TRUE(vault.put("__quorvane_meta__", as_bytes("{}"), 2).ok());
    ASSERT_TRUE(store_item(vault, "gone", titled("G"), 3).ok());
    ASSERT_TRUE(vault.put("att:1", as_bytes("bytes"), 4).ok());
    ASSERT_TRUE(store_item(vault, "a", titled("A"), 5).ok());
    vault.container().tombstone("gone", 6);

    const auto names = live_item_names(vault.container());
    EXPECT_EQ(names, (std::vector<std::string_view>{"b", "a"}));
}

TEST(ReadItem, TellsUnreadableFromCorrupt) {
    auto vault = new_vault();
    ASSERT_TRUE(store_item(vault, "ok", titled("Fine"), 1).ok());
    ASSERT_TRUE(vault.put("bad", as_bytes("{\"title\":\"no kind\"}"), 1).ok());

    const auto fine = read_item(vault, "ok");
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ(fine->title, "Fine");
    EXPECT_EQ(read_item(vault, "missing").error(), ItemReadFailure::Unreadable);
    EXPECT_EQ(read_item(vault, "bad").error(), ItemReadFailure::Corrupt);
}

class ChangeVault : public DataDirTest {};

TEST_F(ChangeVault, NeedsBothTheSessionAndThePath) {
    Session session;
    ActivePath active;
    const auto change = [](qv::crypto::Vault&) -> qv::Result<int, qv::vault::Error> { return 1; };

    EXPECT_EQ(change_vault(env(), session, active, change).error(), "Vault is locked.");
    const auto path = m_data / "default.quorvane-vault";
    active.replace(session.hold(), path);
    EXPECT_EQ(change_vault(env(), session, active, change).error(), "Vault is locked.")
        << "a path left without a vault is never written to";
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ChangeVault, WritesTheFileOnlyWhenTheChangeSucceeds) {
    Session session;
    ActivePath active;
    const auto path = m_data / "default.quorvane-vault";
    set_unlocked(session, active, new_vault(), path);

    const auto refused = change_vault(env(), session, active, [](qv::crypto::Vault&) {
        return qv::Result<void, qv::vault::Error>(qv::fail(qv::vault::ErrorKind::ItemSaveFailed));
    });
    EXPECT_EQ(refused.error(), "Could not save the item.");
    EXPECT_FALSE(std::filesystem::exists(path));

    const auto stored = change_vault(
        env(), session, active, [](qv::crypto::Vault& vault) -> qv::Result<int, qv::vault::Error> {
            EXPECT_TRUE(store_item(vault, "x", titled("X"), 9).ok());
            return 7;
        });
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, 7);
    const auto written = slurp(path);
    const auto bytes = session.hold().vault()->to_bytes();
    EXPECT_EQ(written, std::string(bytes.begin(), bytes.end()));
}

TEST_F(ChangeVault, KeepsAFileItCannotReadUnderTheClocksTime) {
    Session session;
    ActivePath active;
    const auto path = m_data / "default.quorvane-vault";
    set_unlocked(session, active, new_vault(), path);
    std::filesystem::create_directories(m_data);
    spit(path, "not a vault at all");
    m_clock.set_unix_ms(1'700'000'456'789);

    const auto stored = change_vault(
        env(), session, active, [](qv::crypto::Vault& vault) -> qv::Result<void, qv::vault::Error> {
            EXPECT_TRUE(store_item(vault, "x", titled("X"), 9).ok());
            return {};
        });
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(slurp(m_data / "default.quorvane-vault.unreadable-1700000456"), "not a vault at all");
    const auto bytes = session.hold().vault()->to_bytes();
    EXPECT_EQ(slurp(path), std::string(bytes.begin(), bytes.end()));
}

TEST_F(ChangeVault, AFailedWriteTakesTheChangeBack) {
    Session session;
    ActivePath active;
    set_unlocked(session, active, new_vault(), m_root / "missing-dir-blocked" / "v");
    spit(m_root / "missing-dir-blocked", "a file where the folder should be");

    const auto stored = change_vault(
        env(), session, active, [](qv::crypto::Vault& vault) -> qv::Result<void, qv::vault::Error> {
            EXPECT_TRUE(store_item(vault, "x", titled("X"), 9).ok());
            return {};
        });
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "Not a directory (os error 20)");
    EXPECT_FALSE(read_item(*session.hold().vault(), "x").ok());
}

}  // namespace
