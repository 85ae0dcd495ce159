#include "bridge/requests.hpp"

#include "sync_host/push.hpp"
#include "vault/access/lifecycle.hpp"
#include "vault/items/items.hpp"
#include "vault/testing/vault_fixture.hpp"
#include "vault/transfer/transfer.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qv;
using namespace qv::bridge;
using nlohmann::json;
using vault::testing::login;
using fs_path = std::filesystem::path;

constexpr std::uint64_t kNow = 1'700'000'000;  // the fixture's clock, in seconds
constexpr std::uint64_t kNowMs = 1'700'000'000'000;

class Requests : public vault::testing::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        m_env.emplace(env());
        m_services.emplace(
            BridgeServices{m_session, m_active, m_state, *m_env, [this] { ++m_shown; }});
        set_integration_enabled(m_state, true);
    }

    std::string ask(const std::string& request) {
        return handle_bridge_request(*m_services, json::parse(request)).dump();
    }

    std::string add_item(records::ItemRecord record) { return add(std::move(record)); }
    records::ItemRecord stored_record(const std::string& id) { return stored(id); }

    // The plaintext of the entry as stored, the bytes the bridge wrote.
    std::string plaintext(const std::string& id) {
        const auto bytes = vault().get(id);
        EXPECT_TRUE(bytes.ok()) << id;
        return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    std::string only_new_id(const std::vector<std::string>& before) {
        for (const auto name : vault::live_item_names(vault().container())) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                return std::string(name);
            }
        }
        ADD_FAILURE() << "no new entry";
        return {};
    }

    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto name : vault::live_item_names(vault().container())) {
            out.emplace_back(name);
        }
        return out;
    }

    std::optional<vault::Env> m_env;
    BridgeState m_state;
    std::optional<BridgeServices> m_services;
    int m_shown = 0;
};

TEST_F(Requests, UnknownCommands) {
    for (const char* request : {R"([])", R"(5)", R"({})", R"({"cmd":"STATUS"})", R"({"cmd":5})",
                                R"({"cmd":"status "})", R"("status")", R"({"cmd":null})"}) {
        EXPECT_EQ(ask(request), R"({"error":"Unknown command."})") << request;
    }
}

TEST_F(Requests, StatusOpenAndTheGatesOfEveryCommand) {
    struct Case {
        bool enabled;
        bool unlocked;
        const char* status;
        const char* match;
        const char* get_and_save;
    };
    const std::vector<Case> cases = {
        {true, true, R"({"enabled":true,"unlocked":true})", R"({"items":[]})", nullptr},
        {false, true, R"({"enabled":false,"unlocked":true})",
         R"({"enabled":false,"error":"Browser integration is disabled."})",
         R"({"error":"Vault unavailable."})"},
        {true, false, R"({"enabled":true,"unlocked":false})", R"({"items":[]})",
         R"({"error":"Vault unavailable."})"},
        {false, false, R"({"enabled":false,"unlocked":false})",
         R"({"enabled":false,"error":"Browser integration is disabled."})",
         R"({"error":"Vault unavailable."})"},
    };
    // Locked cases last: nothing here unlocks again.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status));
        set_integration_enabled(m_state, c.enabled);
        if (!c.unlocked) {
            vault::lock_vault(m_session, m_active);
        }
        const int shown = m_shown;
        EXPECT_EQ(ask(R"({"cmd":"status"})"), c.status);
        EXPECT_EQ(ask(R"({"cmd":"open"})"), R"({"ok":true})");
        EXPECT_EQ(m_shown, shown + 1);
        EXPECT_EQ(ask(R"({"cmd":"match","domain":"example.com"})"), c.match);
        if (c.get_and_save != nullptr) {
            EXPECT_EQ(ask(R"({"cmd":"get","id":"x"})"), c.get_and_save);
            // Checked before anything of the request: an empty password too.
            EXPECT_EQ(ask(R"({"cmd":"save","password":""})"), c.get_and_save);
        }
    }
}

TEST(UrlMatchesDomain, Table) {
    struct Case {
        const char* url;
        const char* domain;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"https://www.Example.com/login", "example.com", true},
        {"https://accounts.example.com", "example.com", true},
        {"example.com", "example.com", true},
        {"https://user:pass@example.com:8443/x", "example.com", true},
        {"example.com", "shop.example.com", true},
        {"https://badexample.com", "example.com", false},
        {"", "example.com", false},
        {"https://example.com", "", false},
        {"https://www.www.example.com", "www.example.com", true},
        {"WWW.example.com", "sub.example.com", false},
        {"www.example.com", "sub.example.com", true},
        {"https://EXAMPLE.COM", "Example.Com", true},
        {"https://ÉCOLE.fr/", "école.fr", true},
        {"https://a@b@example.com/", "example.com", true},
        {"https://example.com.evil.net", "example.com", false},
        {"https://:8443/", "example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_matches_domain(c.url, c.domain), c.matches) << c.url << " / " << c.domain;
    }
}

TEST(StripWhitespace, RemovesEveryUnicodeSpace) {
    EXPECT_EQ(strip_whitespace("4111 1111\t1111\u00a01234\u3000\u2028"), "4111111111111234");
    EXPECT_EQ(strip_whitespace("\u200b1\u2060"), "\u200b1\u2060");  // not White_Space
    EXPECT_EQ(strip_whitespace("\xff 1\xe2\x80"),
              "\xff"
              "1\xe2\x80");  // stray bytes kept
    EXPECT_EQ(strip_whitespace(""), "");
}

TEST_F(Requests, MatchOffersItemsOfTheSiteWithAPassword) {
    auto archived = login("archived", "pw", "https://example.com");
    archived.archived = true;
    auto note = login("note", "pw", "https://example.com/notes");
    note.kind = records::ItemKind::note;
    const std::string first = add_item(login("www", "pw", "https://www.Example.com/login"));
    add_item(login("bad", "pw", "https://badexample.com"));
    add_item(login("no password", "", "https://example.com"));
    add_item(archived);
    add_item(login("no url", "pw", ""));
    add_item(note);
    add_item(login("port", "pw", "https://u:p@example.com:8443/x"));
    put_raw("__quorvane_meta__", R"({"members":[],"folders":[]})");

    const json reply = json::parse(ask(R"({"cmd":"match","domain":"example.com"})"));
    std::vector<std::string> titles;
    for (const auto& item : reply["items"]) {
        titles.push_back(item["title"]);
        EXPECT_EQ(item.size(), 4u);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"www", "note", "port"}));
    EXPECT_EQ(reply["items"][0]["id"], first);
    EXPECT_EQ(reply["items"][0]["url"], "https://www.Example.com/login");
    EXPECT_EQ(ask(R"({"cmd":"match"})"), R"({"items":[]})");
    EXPECT_EQ(ask(R"({"cmd":"match","domain":5})"), R"({"items":[]})");
}

TEST_F(Requests, GetServesAnyItemAndNamesWhatIsWrong) {
    auto record = login("archived", "secret", "https://example.com");
    record.archived = true;
    record.username = "ann";
    record.totp = "JBSWY3DPEHPK3PXP";
    const std::string id = add_item(record);
    const std::string gone = add_item(login("gone", "x"));
    ASSERT_TRUE(vault::delete_item(*m_env, m_session, m_active, gone).ok());
    put_raw("__quorvane_meta__", R"({"members":[],"folders":[]})");

    EXPECT_EQ(ask(R"({"cmd":"get","id":")" + id + "\"}"),
              R"({"password":"secret","totp":"JBSWY3DPEHPK3PXP","username":"ann"})");
    EXPECT_EQ(ask(R"({"cmd":"get","id":")" + gone + "\"}"), R"({"error":"Item not found."})");
    EXPECT_EQ(ask(R"({"cmd":"get","id":"__quorvane_meta__"})"),
              R"({"error":"Item is corrupted."})");
    EXPECT_EQ(ask(R"({"cmd":"get"})"), R"({"error":"Item not found."})");
    make_undecryptable(id);
    EXPECT_EQ(ask(R"({"cmd":"get","id":")" + id + "\"}"), R"({"error":"Item not found."})");
}

TEST_F(Requests, SavingACardStoresItsRecordOnceStamped) {
    const std::string stored = R"({"ok":true,"saved":true,"updated":false})";
    const std::string known = R"({"ok":true,"reason":"already saved","saved":false})";
    ASSERT_EQ(ask(R"({"cmd":"save","kind":"card","number":"4111 1111 1111 1234","cvc":"123",)"
                  R"("cardholder":"Ann Lee"})"),
              stored);
    const std::string id = only_new_id({});
    EXPECT_EQ(plaintext(id),
              R"({"created_at":1700000000,"custom":[{"label":"CVC","secret":true,"value":"123"}],)"
              R"("kind":"card","password":"4111111111111234","schema":1,)"
              "\"title\":\"Card \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2 1234\","
              R"("updated_at":1700000000,"username":"Ann Lee"})");
    EXPECT_EQ(stamp_of(id), kNowMs);
    // On disk, too.
    EXPECT_TRUE(reopen().get(id).ok());

    // The same digits, however spaced, and also once archived.
    EXPECT_EQ(ask(R"({"cmd":"save","kind":"card","number":"4111111111111234"})"), known);
    ASSERT_TRUE(vault::set_archived(*m_env, m_session, m_active, id, true).ok());
    EXPECT_EQ(ask(R"({"cmd":"save","kind":"card","number":" 4111 1111 1111 1234 "})"), known);

    struct Case {
        const char* request;
        const char* record;
    };
    const std::vector<Case> cases = {
        {R"({"cmd":"save","kind":"card","number":"42"})",
         "{\"created_at\":1700000000,\"custom\":[],\"kind\":\"card\",\"password\":\"42\","
         "\"schema\":1,\"title\":\"Card \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2 42\","
         "\"updated_at\":1700000000,\"username\":\"\"}"},
        {R"({"cmd":"save","kind":"card","number":"5500","expiry":"12/30","title":" Mine "})",
         R"({"created_at":1700000000,"custom":[{"label":"Expiry","secret":false,"value":"12/30"}],)"
         R"("kind":"card","password":"5500","schema":1,"title":" Mine ","updated_at":1700000000,)"
         R"("username":""})"},
        // The last four bytes would begin inside "é": the whole letter is kept.
        {R"({"cmd":"save","kind":"card","number":"12é34"})",
         "{\"created_at\":1700000000,\"custom\":[],\"kind\":\"card\",\"password\":\"12\xC3\xA9"
         "34\",\"schema\":1,\"title\":\"Card \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2 "
         "\xC3\xA9"
         "34\",\"updated_at\":1700000000,\"username\":\"\"}"},
    };
    for (const auto& c : cases) {
        const auto before = ids();
        ASSERT_EQ(ask(c.request), stored) << c.request;
        EXPECT_EQ(plaintext(only_new_id(before)), c.record);
    }
    EXPECT_EQ(ask(R"({"cmd":"save","kind":"card","number":" \u00a0 "})"),
              R"({"error":"No card number to save."})");
    // Only the exact text "card" is a card; this is a login without a password.
    EXPECT_EQ(ask(R"({"cmd":"save","kind":"Card","number":"4111"})"),
              R"({"error":"No password to save."})");
}

TEST_F(Requests, SavingALoginAddsChangesOrKnowsIt) {
    const std::string stored = R"({"ok":true,"saved":true,"updated":false})";
    const std::string known = R"({"ok":true,"reason":"already saved","saved":false})";
    ASSERT_EQ(
        ask(R"({"cmd":"save","username":"ann","password":"one","url":"","domain":"example.com"})"),
        stored);
    const std::string id = only_new_id({});
    EXPECT_EQ(
        plaintext(id),
        R"({"created_at":1700000000,"kind":"login","password":"one","schema":1,)"
        R"("title":"example.com","updated_at":1700000000,"url":"example.com","username":"ann"})");
    EXPECT_EQ(stamp_of(id), kNowMs);

    EXPECT_EQ(ask(R"({"cmd":"save","username":"ann","password":"one","domain":"www.example.com"})"),
              known);
    // Another password: only it and the time change, in the record's own form.
    m_clock.advance_ms(5'000);
    EXPECT_EQ(ask(R"({"cmd":"save","username":"ann","password":"two","domain":"shop.example.com",)"
                  R"("title":"ignored"})"),
              R"({"ok":true,"saved":true,"updated":true})");
    auto expected = stored_record(id);
    EXPECT_EQ(expected.password, "two");
    EXPECT_EQ(expected.updated_at, kNow + 5);
    EXPECT_EQ(expected.created_at, kNow);
    EXPECT_EQ(expected.title, "example.com");
    EXPECT_EQ(plaintext(id), [&] {
        const auto bytes = records::item_record_to_json(expected);
        return std::string(bytes.begin(), bytes.end());
    }());
    EXPECT_EQ(stamp_of(id), kNowMs + 5'000);

    // An empty user name matches only an empty user name; an empty domain
    // never matches, so the login is new; a title wins over the domain.
    struct Case {
        const char* request;
        const char* title;
    };
    const std::vector<Case> cases = {
        {R"({"cmd":"save","username":"","password":"p","url":"https://example.com/a","domain":"example.com"})",
         "example.com"},
        {R"({"cmd":"save","username":"ann","password":"two","url":"https://example.com"})",
         "https://example.com"},
        {R"({"cmd":"save","username":"bob","password":"p","domain":"example.com","title":"Bob"})",
         "Bob"},
    };
    for (const auto& c : cases) {
        const auto before = ids();
        ASSERT_EQ(ask(c.request), stored) << c.request;
        EXPECT_EQ(stored_record(only_new_id(before)).title, c.title);
    }
    EXPECT_EQ(ask(R"({"cmd":"save","username":"","password":"q","domain":"example.com"})"),
              R"({"ok":true,"saved":true,"updated":true})");
    EXPECT_EQ(ask(R"({"cmd":"save","username":"ann","password":""})"),
              R"({"error":"No password to save."})");
}

TEST_F(Requests, SaveNeedsTheActivePathAndTakesBackAChangeThatCannotBeWritten) {
    // Unlocked, but the path not yet set: the path's own answer, before the
    // request is looked at.
    m_active.replace(m_session.hold(), std::nullopt);
    EXPECT_EQ(ask(R"({"cmd":"save","password":""})"), R"({"error":"Vault is locked."})");

    const fs_path blocked = m_root / "not-a-folder";
    spit(blocked, "x");
    m_active.replace(m_session.hold(), blocked / "default.quorvane-vault");
    const json reply = json::parse(
        ask(R"({"cmd":"save","username":"ann","password":"p","domain":"example.com"})"));
    ASSERT_TRUE(reply.contains("error"));
    EXPECT_NE(reply["error"].get<std::string>().find("os error"), std::string::npos);
    // The browser was told it failed: the login is not in the vault either.
    EXPECT_EQ(ask(R"({"cmd":"match","domain":"example.com"})"), R"({"items":[]})");
    EXPECT_TRUE(ids().empty());
}

// While it lives, this thread may write only where the modes of files and
// folders let it. The tests run as root, whom no mode stops otherwise;
// capabilities belong to each thread, so the rest of the process keeps its
// own.
class ModesBindThisThread {
public:
    ModesBindThisThread() {
        EXPECT_EQ(::syscall(SYS_capget, &m_header, m_data.data()), 0);
        m_override = (m_data[0].effective & kOverride) != 0;
        m_data[0].effective &= ~kOverride;
        EXPECT_EQ(::syscall(SYS_capset, &m_header, m_data.data()), 0);
    }
    ~ModesBindThisThread() {
        if (m_override) {
            m_data[0].effective |= kOverride;
            (void)::syscall(SYS_capset, &m_header, m_data.data());
        }
    }
    ModesBindThisThread(const ModesBindThisThread&) = delete;
    ModesBindThisThread& operator=(const ModesBindThisThread&) = delete;

private:
    static constexpr std::uint32_t kOverride = 1u << CAP_DAC_OVERRIDE;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> m_data{};
    bool m_override = false;
};

TEST_F(Requests, ASaveThatCannotBeWrittenIsNeverWrittenLater) {
    const std::string known = add_item(login("known", "old", "https://example.com"));
    const std::string file_before = slurp(m_path);
    const std::string match_before = ask(R"({"cmd":"match","domain":"example.com"})");
    const std::vector<std::string> requests = {
        R"({"cmd":"save","username":"ann","password":"p","domain":"example.com"})",
        R"({"cmd":"save","kind":"card","number":"4111 1111 1111 1234"})",
        // The known login (no user name) with another password.
        R"({"cmd":"save","username":"","password":"new","domain":"example.com"})",
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        std::string reply;
        std::filesystem::permissions(
            m_data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        {
            const ModesBindThisThread bound;
            reply = ask(request);
        }
        std::filesystem::permissions(m_data, std::filesystem::perms::owner_all);
        EXPECT_NE(reply.find("os error"), std::string::npos) << reply;
        EXPECT_EQ(slurp(m_path), file_before);
        EXPECT_EQ(ask(R"({"cmd":"match","domain":"example.com"})"), match_before);
        EXPECT_EQ(ids(), std::vector<std::string>{known});
        EXPECT_EQ(stored_record(known).password, "old");
    }
    // The next save that is written holds none of them.
    ASSERT_EQ(ask(R"({"cmd":"save","username":"bob","password":"q","domain":"example.org"})"),
              R"({"ok":true,"saved":true,"updated":false})");
    const crypto::Vault on_disk = reopen();
    std::vector<std::string> titles;
    std::string known_password;
    ASSERT_TRUE(vault::for_each_live_item(on_disk, vault::OnUnreadable::Fail,
                                          [&](std::string_view id, records::ItemRecord&& item) {
                                              titles.push_back(item.title);
                                              if (id == known) {
                                                  known_password = item.password;
                                              }
                                          })
                    .ok());
    EXPECT_EQ(titles, (std::vector<std::string>{"known", "example.org"}));
    EXPECT_EQ(known_password, "old");
}

TEST_F(Requests, ASaveLocksTheVaultRatherThanWriteOverAnotherVault) {
    add_item(login("mine", "pw", "https://example.com"));
    const crypto::Vault other = vault::testing::new_vault("other");
    ASSERT_TRUE(vault::write_vault_file(m_path, other).ok());
    const std::string theirs = slurp(m_path);

    EXPECT_EQ(ask(R"({"cmd":"save","username":"ann","password":"p","domain":"example.com"})"),
              R"({"error":"Vault is locked."})");
    EXPECT_EQ(slurp(m_path), theirs);
    EXPECT_EQ(ask(R"({"cmd":"status"})"), R"({"enabled":true,"unlocked":false})");
}

// What match answers, found the long way: every live item of the vault
// decrypted and read, in entry-list order.
std::string walked_match(const crypto::Vault& vault, std::string_view domain) {
    json items = json::array();
    for (const std::string_view name : vault::live_item_names(vault.container())) {
        const auto record = vault::read_item(vault, name);
        if (!record || record->archived || record->password.empty() ||
            !url_matches_domain(record->url, domain)) {
            continue;
        }
        items.push_back({{"id", std::string(name)},
                         {"title", record->title},
                         {"url", record->url},
                         {"username", record->username}});
    }
    return json{{"items", std::move(items)}}.dump();
}

TEST_F(Requests, MatchFromTheListingAgreesWithAWalkOfTheVaultAfterEveryChange) {
    const auto item = [](std::string title, std::string url, std::string username = "ann") {
        auto record = login(std::move(title), "pw", std::move(url));
        record.username = std::move(username);
        return record;
    };
    const std::string shop = add_item(item("Shop", "https://shop.example.com/cart"));
    const std::string mail = add_item(item("Mail", "https://www.Example.com", "bob"));
    const std::string school = add_item(item("École", "https://ÉCOLE.fr/"));
    const std::string dotted = add_item(item("Dotted", "http://trailing./"));
    add_item(item("Other", "https://other.net"));
    // A second copy of the program on the same file.
    vault::Session second;
    vault::ActivePath second_path;
    ASSERT_TRUE(vault::unlock_vault(env(), second, second_path, std::nullopt, "pw").ok());

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"save in the editor", [&] { add_item(item("New", "example.com")); }},
        {"edit: another site",
         [&] {
             ASSERT_TRUE(vault::save_item(*m_env, m_session, m_active, mail,
                                          item("Mail", "https://mail.other.net"))
                             .ok());
         }},
        {"bridge: a new login",
         [&] {
             ask(R"({"cmd":"save","username":"cy","password":"p","domain":"shop.example.com"})");
         }},
        {"bridge: a known login's new password",
         [&] { ask(R"({"cmd":"save","username":"ann","password":"p2","domain":"example.com"})"); }},
        {"bridge: a card", [&] { ask(R"({"cmd":"save","kind":"card","number":"4111"})"); }},
        {"delete",
         [&] { ASSERT_TRUE(vault::delete_item(*m_env, m_session, m_active, shop).ok()); }},
        {"archive",
         [&] { ASSERT_TRUE(vault::set_archived(*m_env, m_session, m_active, school, true).ok()); }},
        {"import",
         [&] {
             std::vector<records::ItemRecord> imported = {item("Imported", "https://example.com"),
                                                          item("Imported 2", "ecole.fr")};
             ASSERT_TRUE(
                 vault::commit_import(*m_env, m_session, m_active, std::move(imported)).ok());
         }},
        {"a phone's merge",
         [&] {
             crypto::Vault phone = reopen();
             ASSERT_TRUE(vault::store_item(phone, "phone-item",
                                           item("From the phone", "https://example.com"), kNowMs)
                             .ok());
             ASSERT_TRUE(phone.container().tombstone(dotted, kNowMs + 1));
             const crypto::Bytes pushed = phone.to_bytes();
             sync_host::AppHandle app;
             app.session = &m_session;
             sync_host::apply_phone_push(m_data, app, pushed);
         }},
        {"a second copy's save, then this copy's",
         [&] {
             ASSERT_TRUE(vault::save_item(*m_env, second, second_path, std::nullopt,
                                          item("Second copy", "https://www.example.com"))
                             .ok());
             ASSERT_TRUE(vault::set_archived(*m_env, second, second_path, school, false).ok());
             add_item(item("After", "https://example.net"));
         }},
        {"an item that no longer decrypts", [&] { make_undecryptable(mail); }},
        {"lock and unlock",
         [&] {
             vault::lock_vault(m_session, m_active);
             ASSERT_TRUE(vault::unlock_vault(*m_env, m_session, m_active, std::nullopt, "pw").ok());
         }},
    };
    const std::vector<std::string> domains = {
        "example.com", "shop.example.com", "EXAMPLE.com", "www.example.com",
        "école.fr",    "other.net",        "trailing.",   "www.",
        "com"};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        for (const std::string& domain : domains) {
            const std::string asked = ask(json{{"cmd", "match"}, {"domain", domain}}.dump());
            EXPECT_EQ(asked, walked_match(vault(), domain)) << domain;
        }
    }
    // The walk finds what the changes made: the table tests something.
    EXPECT_NE(walked_match(vault(), "example.com").find("From the phone"), std::string::npos);
    EXPECT_NE(walked_match(vault(), "example.com").find("Second copy"), std::string::npos);
}

}  // namespace
