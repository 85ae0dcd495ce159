// A whole session driven through the dispatcher alone, as the page drives
// it: create a vault, save and list items, lock, unlock, import a CSV,
// export, audit.
#include "commands/tests/support.hpp"

#include <quorvane/crypto/vault.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>

namespace qv::commands {
namespace {

class SessionTest : public testing::CommandTest {
protected:
    std::string path(const char* name) const { return (m_root / name).string(); }

    // The value of a successful answer, for picking ids out of it.
    nlohmann::json value_of(const std::string& answer) {
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        return nlohmann::json::parse(answer.substr(3), nullptr, false);
    }
};

TEST_F(SessionTest, CreateSaveListLockUnlockImportExportAudit) {
    const std::string password = "correct horse";
    EXPECT_EQ(call("vault_status"), R"(ok {"exists":false})");

    const std::string created = call("create_vault", R"({"password":"correct horse"})");
    EXPECT_TRUE(std::regex_match(
        created,
        std::regex(R"(ok \{"item_count":0,"recovery_key":"([A-Z2-7]{4}-){12}[A-Z2-7]{3}[AQ]"\})")))
        << created;
    EXPECT_EQ(call("vault_status"), R"(ok {"exists":true})");
    EXPECT_EQ(call("is_unlocked"), "ok true");
    EXPECT_EQ(call("list_items"), "ok []");
    EXPECT_EQ(call("find_duplicates"), "ok []");

    // A new login and a new note; the clock stands at 1700000000 s.
    const std::string bank = value_of(call(
        "save_item", R"({"id":null,"record":{"kind":"login","title":"Bank",)"
                     R"("username":"me","password":"hunter2","url":"https://bank.example"}})"));
    const std::string note = value_of(
        call("save_item", R"({"record":{"kind":"note","title":"alpha note","notes":"n"}})"));
    ASSERT_TRUE(std::regex_match(
        bank, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << bank;
    EXPECT_NE(bank, note);

    // Changing the login keeps its id; its times are the exact 64-bit values.
    m_clock.advance_ms(5'000);
    EXPECT_EQ(
        call("save_item", R"({"id":")" + bank +
                              R"(","record":{"kind":"login","title":"Bank","username":"me",)"
                              R"("password":"Tr0ub4dour&3xyzzy!","url":"https://bank.example",)"
                              R"("created_at":18446744073709551615}})"),
        "ok \"" + bank + "\"");
    EXPECT_EQ(
        call("get_item", R"({"id":")" + bank + R"("})"),
        R"(ok {"schema":1,"kind":"login","title":"Bank","username":"me",)"
        R"("password":"Tr0ub4dour&3xyzzy!","url":"https://bank.example","notes":"","totp":"",)"
        R"("custom":[],"attachments":[],"tags":[],"favorite":false,"archived":false,)"
        R"("folder":"","created_at":18446744073709551615,"updated_at":1700000005})");
    const std::string two_items =
        R"(ok [{"id":")" + note +
        R"(","kind":"note","title":"alpha note","username":"","url":"","favorite":false,)"
        R"("archived":false,"folder":"","updated_at":1700000000},)"
        R"({"id":")" +
        bank +
        R"(","kind":"login","title":"Bank","username":"me","url":"https://bank.example",)"
        R"("favorite":false,"archived":false,"folder":"","updated_at":1700000005}])";
    EXPECT_EQ(call("list_items"), two_items);

    // Locked, nothing of the vault answers; the right password opens it again.
    EXPECT_EQ(call("lock_vault"), "ok null");
    EXPECT_EQ(call("lock_vault"), "ok null");
    EXPECT_EQ(call("is_unlocked"), "ok false");
    EXPECT_EQ(call("list_items"), "err Vault is locked.");
    EXPECT_EQ(call("unlock_vault", R"({"password":"correct horse "})"),
              "err Incorrect master password, or the vault is corrupted.");
    EXPECT_EQ(call("dev_unlock"), "err Developer unlock is disabled in release builds.");
    EXPECT_EQ(call("is_unlocked"), "ok false");
    EXPECT_EQ(call("unlock_vault", R"({"profile":null,"password":"correct horse"})"),
              R"(ok {"item_count":2})");
    EXPECT_EQ(call("list_items"), two_items);
    EXPECT_EQ(call("dev_unlock"), "err Developer unlock is disabled in release builds.");
    EXPECT_EQ(call("list_items"), two_items);

    // Import: two logins from a CSV, stored at the time of the import.
    m_clock.advance_ms(5'000);
    spit(path("in.csv"),
         "name,login_username,login_password,login_uri\n"
         "Mail,me@example.com,hunter2,https://mail.example\n"
         "\"Shop, online\",shopper,hunter2,shop.example\n");
    EXPECT_EQ(call("import_items", R"({"src":")" + path("in.csv") + R"(","format":"csv"})"),
              "ok 2");
    const nlohmann::json listed = value_of(call("list_items"));
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[2].at("title"), "Mail");
    EXPECT_EQ(listed[2].at("updated_at"), 1700000010u);
    EXPECT_EQ(listed[3].at("title"), "Shop, online");
    const std::string mail = listed[2].at("id");
    const std::string shop = listed[3].at("id");

    // Exports: the items in stored order as CSV; the vault as it is, in the
    // vault file format, opening with the same password.
    EXPECT_EQ(call("export_plaintext", R"({"dest":")" + path("out.csv") + R"(","format":"csv"})"),
              "ok null");
    EXPECT_EQ(slurp(path("out.csv")),
              "folder,favorite,type,name,notes,fields,login_uri,login_username,login_password,"
              "login_totp\n"
              ",,login,Bank,,,https://bank.example,me,Tr0ub4dour&3xyzzy!,\n"
              ",,note,alpha note,n,,,,,\n"
              ",,login,Mail,,,https://mail.example,me@example.com,hunter2,\n"
              ",,login,\"Shop, online\",,,shop.example,shopper,hunter2,\n");
    EXPECT_EQ(call("export_plaintext", R"({"dest":")" + path("out.json") + R"(","format":"json"})"),
              "ok null");
    EXPECT_EQ(nlohmann::json::parse(slurp(path("out.json"))).size(), 4u);
    EXPECT_EQ(call("export_encrypted", R"({"dest":")" + path("backup.qv") + R"("})"), "ok null");
    const std::string backup = slurp(path("backup.qv"));
    EXPECT_EQ(backup.substr(0, 8), "QRVNEVLT");
    EXPECT_TRUE(
        crypto::Vault::open_with_password(crypto::as_bytes(backup), crypto::as_bytes(password))
            .ok());

    // Audit: the two imported logins share a short password; the bank's is
    // long and mixed. The note has no password and is not examined.
    EXPECT_EQ(call("audit_passwords"),
              R"(ok {"total":3,"weak":2,"reused":2,"strong":1,"issues":[)"
              R"({"id":")" +
                  mail +
                  R"(","title":"Mail","weak":true,"reused":true},)"
                  R"({"id":")" +
                  shop + R"(","title":"Shop, online","weak":true,"reused":true}]})");

    // What was saved is in the file: a fresh unlock counts four items.
    EXPECT_EQ(call("lock_vault"), "ok null");
    EXPECT_EQ(call("unlock_vault", R"({"password":"correct horse"})"), R"(ok {"item_count":4})");
}

}  // namespace
}  // namespace qv::commands
