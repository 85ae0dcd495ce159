// What the session remembers between calls (the listing, the audit, the
// duplicate logins) against the same read from nothing, after every way the
// vault can change under it.
#include "records/results.hpp"
#include "records/values.hpp"
#include "vault/items/audit.hpp"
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
        const std::string audit = audit_text();
        const std::string duplicates = duplicates_text();
        m_session.hold().list_cache().clear();
        EXPECT_EQ(audit, audit_text()) << after;
        EXPECT_EQ(duplicates, duplicates_text()) << after;
    }

    std::string audit_text() {
        const auto report = audit_passwords(m_session);
        return report ? qv::records::write_result(*report) : report.error();
    }
    std::string duplicates_text() {
        const auto groups = find_duplicates(m_session);
        return groups ? qv::records::write_result(*groups) : groups.error();
    }
};

TEST_F(ItemList, NothingChangedIsEverListedStale) {
    // Two logins of one site, one password used twice.
    const std::string b = add(login("bravo", "short", "https://www.site.example/b"));
    const std::string c = add(login("Charlie", "short", "https://site.example/c"));
    const std::string a = add(login("alpha", "a long Passphrase 42", "https://other.example"));
    const auto e = env();
    struct Step {
        std::string what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"the first listing", [] {}},
        {"the same listing again", [] {}},
        {"a new item",
         [&] { add(login("Delta", "a long Passphrase 42", "https://site.example")); }},
        {"a new title, password and site",
         [&] {
             ASSERT_TRUE(
                 save_item(e, m_session, m_active, b, login("zulu", "x", "https://other.example"))
                     .ok());
         }},
        {"archived", [&] { ASSERT_TRUE(set_archived(e, m_session, m_active, c, true).ok()); }},
        {"moved",
         [&] {
             ASSERT_TRUE(move_items(e, m_session, m_active, {a, c}, "f").ok());
         }},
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
        {"the vault replaced in the session", [&] { m_session.hold().vault() = reopen(); }},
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
