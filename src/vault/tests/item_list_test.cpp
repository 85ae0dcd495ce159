// The listing the session remembers between calls against a listing read
// from nothing, after every way the vault can change under it.
#include "records/results.hpp"
#include "vault/items/items.hpp"
#include "vault_fixture.hpp"

#include <functional>

namespace {

using namespace qv::vault;
using qv::vault::testing::login;
using qv::vault::testing::UnlockedVaultTest;

class ItemList : public UnlockedVaultTest {
protected:
    void expect_same_as_fresh(const std::string& after) {
        std::string remembered;
        const auto written = write_item_list(m_session, remembered);
        const auto fresh = list_items(m_session);
        ASSERT_EQ(written.ok(), fresh.ok()) << after;
        if (fresh) {
            EXPECT_EQ(remembered, qv::records::item_summaries_to_json(*fresh)) << after;
        } else {
            EXPECT_EQ(written.error(), fresh.error()) << after;
        }
    }
};

TEST_F(ItemList, NothingChangedIsEverListedStale) {
    const std::string b = add(login("bravo"));
    const std::string c = add(login("Charlie"));
    const std::string a = add(login("alpha"));
    const auto e = env();
    struct Step {
        std::string what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"the first listing", [] {}},
        {"the same listing again", [] {}},
        {"a new item", [&] { add(login("Delta")); }},
        {"a new title that moves it",
         [&] { ASSERT_TRUE(save_item(e, m_session, m_active, b, login("zulu")).ok()); }},
        {"archived", [&] { ASSERT_TRUE(set_archived(e, m_session, m_active, c, true).ok()); }},
        {"moved", [&] { ASSERT_TRUE(move_items(e, m_session, m_active, {a, c}, "f").ok()); }},
        {"deleted", [&] { ASSERT_TRUE(delete_item(e, m_session, m_active, a).ok()); }},
        {"stored by hand, as the bridge does",
         [&] { ASSERT_TRUE(store_item(vault(), c, login("Echo", "pw", "https://e"), 7).ok()); }},
        {"merged from a copy changed elsewhere",
         [&] {
             qv::crypto::Vault other = reopen();
             ASSERT_TRUE(store_item(other, "merged-item", login("Foxtrot"), 9'999'999'999'999).ok());
             ASSERT_TRUE(store_item(other, b, login("golf"), 9'999'999'999'999).ok());
             ASSERT_TRUE(vault().container().merge_bytes(other.to_bytes()).ok());
         }},
        {"an item that no longer decrypts", [&] { make_undecryptable(c); }},
        {"the vault replaced in the session", [&] { m_session.vault = reopen(); }},
        {"an entry that is no item record", [&] { put_raw("not-a-record", "{}"); }},
        {"that entry removed", [&] { vault().container().remove("not-a-record"); }},
        {"locked", [&] { lock_vault(m_session, m_active); }},
        {"unlocked again", [&] { set_unlocked(m_session, m_active, reopen(), m_path); }},
    };
    for (const Step& step : steps) {
        step.change();
        expect_same_as_fresh(step.what);
    }
}

}  // namespace
