#include "vault/items/audit.hpp"
#include "vault/items/duplicates_key.hpp"
#include "vault/items/items.hpp"

#include "vault/testing/vault_fixture.hpp"

namespace {

using namespace qv::vault;
using qv::records::DuplicateGroup;
using qv::records::ItemKind;
using qv::records::ItemRecord;
using qv::vault::testing::login;
using qv::vault::testing::UnlockedVaultTest;

TEST(DomainKey, ReducesEveryUrlFormToItsSite) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://user:pa55@www.example.com:8443/login?x=1", "example.com"},
        {"example.com", "example.com"},
        {"https://accounts.mail.example.com/", "example.com"},
        {"https://shop.bbc.co.uk/basket", "bbc.co.uk"},  // four labels, listed suffix
        {"https://a.b.example.de", "example.de"},        // four labels, other suffix
        {"bbc.co.uk", "bbc.co.uk"},                      // three labels, listed
        {"co.uk", "co.uk"},                              // two labels are their own key
        {"https://example.com?q=1", "example.com?q=1"},  // no "/" before the query
        {"example.com.", "example.com."},                // two labels keep the dot
        {"login.example.com.", "example.com"},           // three labels drop it
        {"www.co.uk", "co.uk"},                          // prefix goes, suffix alone
        {"WWW.co.uk", "www.co.uk"},                      // upper case keeps it
        {"www.www.example.com", "example.com"},          // prefix twice
        {"http://192.168.1.20:8080/admin", "1.20"},      // an address keys on its end
        {"ann@mail.example.org:993", "example.org"},     // no scheme
        {"HTTPS://Example.COM", "example.com"},          // lower-cased
        {"https://\xc3\x89"
         "COLE.fr",
         "\xc3\xa9"
         "cole.fr"},                     // full lower-casing
        {"a://b://c.example.com", "b"},  // up to the next scheme mark
        {"", ""},
        {"https://", ""},
        {"www.", ""},
    };
    for (const auto& [url, key] : cases) {
        EXPECT_EQ(domain_key(url), key) << url;
    }
}

class Duplicates : public UnlockedVaultTest {
protected:
    std::string add_login(std::string title, std::string url, std::string password,
                          std::uint64_t updated_at) {
        const std::string id = add(login(std::move(title), std::move(password), std::move(url)));
        // save_item stamps the time; set the record's own time afterwards.
        auto record = stored(id);
        record.updated_at = updated_at;
        EXPECT_TRUE(store_item(vault(), id, record, 1).ok());
        return id;
    }

    std::vector<DuplicateGroup> groups() {
        auto found = find_duplicates(m_session);
        EXPECT_TRUE(found.ok());
        return found.ok() ? std::move(found).value() : std::vector<DuplicateGroup>{};
    }

    static std::vector<std::string> ids(const DuplicateGroup& group) {
        std::vector<std::string> out;
        for (const auto& entry : group.items) {
            out.push_back(entry.id);
        }
        return out;
    }
};

TEST_F(Duplicates, NoTwoLoginsOfOneSiteGiveNoGroups) {
    EXPECT_TRUE(groups().empty());
    add_login("A", "https://a.example", "pw", 1);
    add_login("B", "https://b.example", "pw", 1);
    EXPECT_TRUE(groups().empty());
}

TEST_F(Duplicates, GroupsLargestFirstWithTheNewestLoginFirst) {
    const std::string old = add_login("Old", "https://example.com/a", "pw", 100);
    const std::string tie1 = add_login("Tie 1", "http://www.example.com", "pw", 200);
    const std::string tie2 = add_login("Tie 2", "example.com:443", "pw", 200);
    const std::string newest = add_login("New", "login.example.com", "pw", 300);
    add_login("Z1", "zeta.test", "pw", 1);
    const std::string s1 = add_login("S1", "shop.test", "one", 5);
    const std::string s2 = add_login("S2", "shop.test", "two", 9);
    add_login("Z2", "zeta.test", "pw", 1);
    add_login("A1", "alpha.test", "pw", 1);
    add_login("A2", "alpha.test", "pw", 1);

    const auto found = groups();
    ASSERT_EQ(found.size(), 4u);
    std::vector<std::string> keys;
    for (const auto& group : found) {
        keys.push_back(group.key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"example.com", "alpha.test", "shop.test", "zeta.test"}))
        << "groups of one size come by key, whatever the order of their logins";
    EXPECT_EQ(found[0].key, "example.com");
    EXPECT_EQ(found[0].domain, "example.com");
    EXPECT_EQ(ids(found[0]), (std::vector<std::string>{newest, tie1, tie2, old}))
        << "equal times keep stored order";
    EXPECT_FALSE(found[0].passwords_differ);
    EXPECT_EQ(ids(found[2]), (std::vector<std::string>{s2, s1}));
    EXPECT_TRUE(found[2].passwords_differ);

    const auto& entry = found[2].items[0];
    EXPECT_EQ(entry.title, "S2");
    EXPECT_EQ(entry.url, "shop.test");
    EXPECT_EQ(entry.updated_at, 9u);
    EXPECT_EQ(entry.password_len, 3u);
}

TEST_F(Duplicates, PasswordsDifferWheneverOneDiffersFromTheFirst) {
    struct Case {
        std::vector<std::string> passwords;  // newest first
        bool differ;
    };
    const Case cases[] = {
        {{"same", "same", "same"}, false},
        {{"same", "same", "other"}, true},
        {{"other", "same", "same"}, true},
        {{"pw", "pw", ""}, true},
        {{"", ""}, false},
    };
    int site = 0;
    for (const auto& c : cases) {
        const std::string url = "site" + std::to_string(site++) + ".example";
        for (std::size_t i = 0; i < c.passwords.size(); ++i) {
            add_login("L", url, c.passwords[i], 100 - i);
        }
    }
    for (const auto& group : groups()) {
        const auto index = static_cast<std::size_t>(group.key[4] - '0');
        EXPECT_EQ(group.passwords_differ, cases[index].differ) << group.key;
    }
}

TEST_F(Duplicates, OnlyReadableNonArchivedLoginsWithASiteTakePart) {
    const std::string a = add_login("A", "example.com", "pw", 1);
    const std::string b = add_login("B", "example.com", "\xc3\xa9t\xc3\xa9", 2);
    ItemRecord archived = login("Archived", "pw", "example.com");
    archived.archived = true;
    add(archived);
    for (const ItemKind kind : {ItemKind::card, ItemKind::note, ItemKind::identity}) {
        ItemRecord other = login("Other", "pw", "example.com");
        other.kind = kind;
        add(other);
    }
    add_login("No site", "", "pw", 1);
    add_login("No site either", "https://", "pw", 1);
    const std::string broken = add_login("Broken", "example.com", "pw", 1);
    make_undecryptable(broken);
    put_raw("corrupt", "{\"title\":\"no kind\",\"url\":\"example.com\"}");

    const auto found = groups();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(ids(found[0]), (std::vector<std::string>{b, a}));
    EXPECT_EQ(found[0].items[0].password_len, 3u) << "characters, not bytes";
}

// The answer the command writes from the remembered entries is, byte for
// byte, the groups as the JSON writer writes them, after changes too.
TEST_F(Duplicates, TheWrittenAnswerIsTheGroupsAsTheWriterWritesThem) {
    const auto both = [this] {
        std::string written = "kept ";
        EXPECT_TRUE(write_answer(m_session, CachedAnswer::duplicates, written).ok());
        std::string expected = "kept ";
        qv::records::append_duplicate_groups(groups(), expected);
        return std::pair{written, expected};
    };
    {
        const auto [written, expected] = both();
        EXPECT_EQ(written, "kept []");
        EXPECT_EQ(written, expected);
    }
    add_login("Quote \" and \\ and \x01", "https://example.com", "pw", 1);
    const std::string second =
        add_login("\xc3\xa9t\xc3\xa9 \xf0\x9f\x94\x91", "example.com", "p\xc3\xa9", 2);
    add_login("Third", "HTTPS://Example.COM/x?y=\"z\"", "other", 3);
    add_login("S1", "shop.test", "one", 5);
    add_login("S2", "shop.test", "two", 9);
    add_login("Alone", "alone.test", "pw", 9);
    {
        const auto [written, expected] = both();
        EXPECT_EQ(written, expected);
        EXPECT_NE(written.find("S2"), std::string::npos);
    }
    auto record = stored(second);
    record.username = "changed \"user\"";
    ASSERT_TRUE(store_item(vault(), second, record, 2).ok());
    {
        const auto [written, expected] = both();
        EXPECT_EQ(written, expected);
        EXPECT_NE(written.find("changed"), std::string::npos);
    }
}

}  // namespace
