// What the session remembers between calls (the listing, the audit, the
// duplicate logins, and their answers) against the same read from nothing,
// after every way the vault can change under it.
#include "records/results.hpp"
#include "records/values.hpp"
#include "vault/items/audit.hpp"
#include "vault/items/items.hpp"
#include "vault/testing/vault_fixture.hpp"

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace qv::vault;
using qv::vault::testing::login;
using qv::vault::testing::UnlockedVaultTest;

class ItemList : public UnlockedVaultTest {
protected:
    // What the session kept across the change, against the same written by
    // a cache that starts from nothing, and the listing against a walk of
    // the vault that remembers nothing at all.
    void expect_same_as_fresh(const std::string& after) {
        for (const CachedAnswer which :
             {CachedAnswer::list, CachedAnswer::audit, CachedAnswer::duplicates}) {
            std::string kept;
            const auto written = write_answer(m_session, which, kept);
            std::string fresh = "Vault is locked.";
            if (auto held = m_session.hold(); held.vault()) {
                ItemListCache nothing_remembered;
                const auto again = nothing_remembered.shared(*held.vault(), which);
                fresh = again ? **again : said(again.error());
            }
            EXPECT_EQ(written ? kept : said(written.error()), fresh)
                << after << ", answer " << static_cast<int>(which);
        }
        std::string remembered;
        const auto written = write_answer(m_session, CachedAnswer::list, remembered);
        const auto walked = list_items(m_session);
        ASSERT_EQ(written.ok(), walked.ok()) << after;
        if (walked) {
            EXPECT_EQ(remembered, qv::records::item_summaries_to_json(*walked)) << after;
        } else {
            EXPECT_EQ(written.error(), walked.error()) << after;
        }
        expect_offers_as_walked(after);
    }

    // What the browser's match may offer, kept beside the listing, against
    // the same found by decrypting every item.
    void expect_offers_as_walked(const std::string& after) {
        auto held = m_session.hold();
        if (!held.vault()) {
            return;
        }
        const auto kept = list_cache(held).offerable(*held.vault());
        ASSERT_TRUE(kept.ok()) << after;
        const auto walked = OfferableItems::of(*held.vault());
        const auto texts = [](const OfferableItems& offerable) {
            std::vector<std::string> out;
            for (std::size_t at = 0; at < offerable.size(); ++at) {
                const auto offer = offerable.offer(at);
                for (const std::string_view text :
                     {offer.id, offer.title, offer.url, offer.username}) {
                    out.emplace_back(text);
                }
            }
            for (const char* domain : {"site.example", "other.example", "e", "example"}) {
                out.push_back(domain);
                for (const std::size_t at : offerable.matching(domain)) {
                    out.push_back(std::to_string(at));
                }
            }
            return out;
        };
        EXPECT_EQ(texts(**kept), texts(*walked)) << after;
    }

    // The session's vault as its file would be with the entry of `from`
    // under the name `to` as well (ids are all of one length). Read, the
    // file holds `to` once, and `from` no more.
    void store_twice(const std::string& to, const std::string& from) {
        qv::crypto::Bytes bytes = vault().to_bytes();
        const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        ASSERT_NE(at, bytes.end());
        std::copy(to.begin(), to.end(), at);
        auto opened = qv::crypto::Vault::open_with_password(bytes, qv::crypto::as_bytes("pw"));
        ASSERT_TRUE(opened.ok());
        ASSERT_EQ(opened->container().names().size() + 1, vault().container().names().size());
        m_session.hold().vault() = std::move(opened).value();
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
        {"one more of a title listed already",
         [&] { add(login("ALPHA", "pw", "https://other.example")); }},
        {"an early item given the title of a later one",
         [&] {
             ASSERT_TRUE(save_item(e, m_session, m_active, b,
                                   login("delta", "short", "https://site.example"))
                             .ok());
         }},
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
             ASSERT_TRUE(
                 store_item(other, "merged-item", login("Foxtrot"), 9'999'999'999'999).ok());
             ASSERT_TRUE(store_item(other, b, login("golf"), 9'999'999'999'999).ok());
             ASSERT_TRUE(vault().container().merge_bytes(other.to_bytes()).ok());
         }},
        {"an item that no longer decrypts", [&] { make_undecryptable(c); }},
        {"the vault replaced in the session", [&] { m_session.hold().vault() = reopen(); }},
        {"an entry that is no item record", [&] { put_raw("not-a-record", "{}"); }},
        {"that entry removed", [&] { vault().container().remove("not-a-record"); }},
        {"one name stored twice, as a file written elsewhere may hold it",
         [&] { store_twice(b, c); }},
        {"a change beside it", [&] { add(login("Hotel", "pw", "https://site.example")); }},
        {"locked", [&] { lock_vault(m_session, m_active); }},
        {"unlocked again", [&] { set_unlocked(m_session, m_active, reopen(), m_path); }},
    };
    for (const Step& step : steps) {
        step.change();
        expect_same_as_fresh(step.what);
    }
}

// A first listing of a large vault is read in shares on several threads
// (the session's, and the one of a cache that remembers nothing beside it),
// and sorted in runs on several threads, merged in pairs (three runs here,
// one left without a pair, many titles in more than one run). Items that do
// not read, one that is no record and a name stored twice lie at the edges
// of the shares, and the listing is still the walk's, also after changes
// read again where the items stand.
TEST_F(ItemList, ALargeListingReadInSharesIsTheWalksListing) {
    std::vector<std::string> ids;
    for (int i = 0; i < 3100; ++i) {
        ids.push_back("item-" + std::to_string(1000 + i));
        const std::string site = "https://site" + std::to_string(i % 9) + ".example";
        ASSERT_TRUE(
            store_item(vault(), ids.back(),
                       login("Title " + std::to_string(i % 40), i % 3 == 0 ? "" : "pw", site),
                       1 + static_cast<std::uint64_t>(i))
                .ok());
    }
    for (const int at : {0, 127, 128, 1023, 1024, 3099}) {
        make_undecryptable(ids[static_cast<std::size_t>(at)]);
    }
    put_raw(ids[383], "{}");
    store_twice(ids[256], ids[255]);
    expect_same_as_fresh("the first listing");
    ASSERT_TRUE(store_item(vault(), ids[500], login("Changed"), 5'000).ok());
    expect_same_as_fresh("one item changed");
    // Edits read again where the items stand, the rest untouched.
    ASSERT_TRUE(
        store_item(vault(), ids[0], login("Mended", "pw", "https://site1.example"), 5'001).ok());
    make_undecryptable(ids[2000]);
    expect_same_as_fresh("an unreadable item mended, another made unreadable");
}

}  // namespace
