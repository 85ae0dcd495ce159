// Every command, called with valid arguments in a fresh data folder with no
// vault unlocked, reaches its body: the answer is the body's own.
#include "commands/tests/support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace qv::commands {
namespace {

// Calls commands by name with JSON arguments and compares the answer as one line: "ok " and the
// body's JSON, or "err " and its message. The first test sends a row for nearly every command
// through one context and counts the names against the command table, so a command without a row
// is noticed. The others follow a profile through create, list and delete, and check that the
// start page's data agrees with the profile list. Files the tests need lie under the fixture's
// root folder, apart from the data folder the commands work on.
class BodiesTest : public testing::CommandTest {
protected:
    // Only builds the path and creates nothing, so it also serves for files meant to be absent,
    // such as missing.csv.
    std::string path(const char* name) const { return (m_root / name).string(); }
    // A file path as a JSON string value (the temporary folder needs no
    // escaping).
    std::string at(const char* name) const { return "\"" + path(name) + "\""; }
};

// The answer is the full text that call returns, prefix included. A name may occur in several
// rows.
struct Row {
    std::string name;
    std::string args;
    std::string answer;
};

// The rows share one context, so what one command changes is there for the next. No row may unlock
// a vault, or the "Vault is locked." answers after it would change.
TEST_F(BodiesTest, EveryCommandReachesItsBodyWhileNothingIsUnlocked) {
    // One login under a header row; the preview_import row shows how its four columns become
    // title, username, password and url. The same file is the source for import_items and
    // add_attachment, so their refusals cannot come from a missing file.
    spit(path("in.csv"),
         "name,login_username,login_password,login_uri\n"
         "Mail,me@example.com,hunter2,https://mail.example\n");
    // Something in the place of profile "taken"'s vault file.
    std::filesystem::create_directories(m_data / "profile-taken.quorvane-vault");
    // Shared by the rows whose body needs an unlocked vault.
    const std::string locked = "err Vault is locked.";
    // 52 letters: a well-formed recovery key text that opens nothing.
    const std::string key = R"("AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA")";
    // Order matters where a row changes state: bridge_status expects false and so has to come
    // before bridge_set_enabled turns it on. create_vault aims at the profile "taken", where a
    // directory at the vault file's place is enough to count as an existing vault; it is refused,
    // and the default profile still has no vault for the unlock rows after it.
    const std::vector<Row> rows = {
        {"vault_status", "{}", R"(ok {"exists":false})"},
        {"vault_status", R"({"profile":null})", R"(ok {"exists":false})"},
        {"vault_status", R"({"profile":"default"})", R"(ok {"exists":false})"},
        {"vault_status", R"({"profile":""})", R"(ok {"exists":false})"},
        {"vault_status", R"({"profile":"taken"})", R"(ok {"exists":true})"},
        {"create_vault", R"({"profile":"taken","password":"pw"})",
         "err A vault already exists on this device."},
        {"unlock_vault", R"({"password":"pw"})", "err No vault found on this device."},
        {"unlock_with_recovery", R"({"recoveryKey":"not a key"})",
         "err That doesn't look like a valid recovery key."},
        {"unlock_with_recovery", R"({"recoveryKey":)" + key + "}",
         "err No vault found on this device."},
        {"check_recovery_key", R"({"recoveryKey":"not a key"})", "ok false"},
        {"check_recovery_key", R"({"recoveryKey":)" + key + "}",
         "err No vault found on this device."},
        {"reset_with_recovery", R"({"recoveryKey":"not a key","newPassword":"n"})",
         "err That doesn't look like a valid recovery key."},
        {"dev_unlock", "{}", "err Developer unlock is disabled in release builds."},
        {"lock_vault", "{}", "ok null"},
        {"is_unlocked", "{}", "ok false"},
        {"reset_vault", "{}", "ok null"},
        {"list_items", "{}", locked},
        {"get_item", R"({"id":"x"})", locked},
        {"save_item", R"({"record":{"kind":"note","title":"t"}})", locked},
        {"delete_item", R"({"id":"x"})", locked},
        {"get_meta", "{}", locked},
        {"save_meta", R"({"meta":{}})", locked},
        {"remove_entry", R"({"id":"x"})", locked},
        {"totp_status", "{}", "ok false"},
        {"totp_enable", R"({"secret":"JBSWY3DPEHPK3PXP","code":"abcdef"})",
         "err That code didn't match. Check your Authenticator and try again."},
        {"totp_check", R"({"code":"123456"})", "err Authenticator not set up."},
        {"totp_disable", "{}", "ok null"},
        {"audit_passwords", "{}", locked},
        {"export_encrypted", R"({"dest":)" + at("out.bin") + "}", locked},
        {"export_plaintext", R"({"dest":)" + at("out.csv") + R"(,"format":"csv"})", locked},
        {"import_items", R"({"src":)" + at("in.csv") + R"(,"format":"csv"})", locked},
        {"preview_import", R"({"src":)" + at("in.csv") + R"(,"format":"csv"})",
         R"(ok [{"schema":1,"kind":"login","title":"Mail","username":"me@example.com",)"
         R"("password":"hunter2","url":"https://mail.example","notes":"","totp":"","custom":[],)"
         R"("attachments":[],"tags":[],"favorite":false,"archived":false,"folder":"",)"
         R"("created_at":0,"updated_at":0}])"},
        {"preview_import", R"({"src":)" + at("missing.csv") + R"(,"format":"csv"})",
         "err Could not read the file."},
        {"commit_import", R"({"items":[]})", locked},
        {"move_items", R"({"ids":[],"folder":""})", locked},
        {"set_archived", R"({"id":"x","archived":true})", locked},
        {"find_duplicates", "{}", locked},
        {"add_attachment", R"({"itemId":"x","src":)" + at("in.csv") + R"(,"category":""})", locked},
        {"get_attachment", R"({"attId":"att:x"})", locked},
        {"save_attachment", R"({"attId":"att:x","dest":)" + at("att.bin") + "}", locked},
        {"remove_attachment", R"({"itemId":"x","attId":"att:x"})", locked},
        {"bridge_status", "{}", "ok false"},
        {"bridge_set_enabled", R"({"enabled":true})", "ok null"},
        {"list_profiles", "{}",
         R"(ok [{"id":"default","name":"Primary","role":"primary","has_vault":false}])"},
        {"create_profile", R"({"name":" \t ","role":"child"})",
         "err Enter a name for this family member."},
        {"delete_profile", R"({"id":"default"})", "err The primary profile can't be removed."},
        {"regenerate_recovery_key", "{}", locked},
        {"list_devices", "{}", "ok []"},
        {"remove_device", R"({"id":"d"})", "ok null"},
        {"wipe_device", R"({"id":"d"})", "ok null"},
        {"read_sync_log", "{}", R"(ok "")"},
        {"clear_sync_log", "{}", "ok null"},
    };
    // A set, because commands such as vault_status have several rows and should count once.
    std::set<std::string> reached;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " " + row.args);
        EXPECT_EQ(call(row.name, row.args), row.answer);
        // Records that the command was called, even when its answer was wrong; the comparison
        // above reports that separately.
        reached.insert(row.name);
    }
    // A pairing is random: only its start is fixed here.
    const std::string paired = call("pair_start", R"({"name":"Phone"})");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // answer begins with this prefix.
    EXPECT_EQ(paired.rfind(R"(ok {"code":"quorvane-pair:)", 0), 0u) << paired;
    reached.insert("pair_start");
    // Adding a command to the table without adding a row here makes the two counts differ.
    EXPECT_EQ(reached.size(), commands().size());
    // A refused export must leave no file at its destination. This is checked after all rows have
    // run, so it covers both export commands.
    EXPECT_FALSE(std::filesystem::exists(path("out.csv")));
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
}

// A profile that the body trims and stores comes back from the next call:
// the text reached the body exactly as sent.
TEST_F(BodiesTest, ArgumentsReachTheBodyAsSent) {
    const std::string created = call("create_profile", R"({"name":"  Kid ","role":"child"})");
    // Stops the test here if the creation failed, because the next line cuts the id out by
    // position.
    ASSERT_EQ(created.rfind("ok \"", 0), 0u) << created;
    // Skips the four characters of `ok "` and drops the closing quote: an answer `ok "abc"` has 8
    // characters, so 3 are taken from position 4, giving abc. The id is put back into JSON below
    // without escaping.
    const std::string id = created.substr(4, created.size() - 5);
    // The name was sent with two spaces before and one after, and is listed as "Kid". The new
    // profile follows the primary one.
    EXPECT_EQ(call("list_profiles"),
              R"(ok [{"id":"default","name":"Primary","role":"primary","has_vault":false},)"
              R"({"id":")" +
                  id + R"(","name":"Kid","role":"child","has_vault":false}])");
    // Creating a profile makes no vault for it.
    EXPECT_EQ(call("vault_status", R"({"profile":")" + id + R"("})"), R"(ok {"exists":false})");
    EXPECT_EQ(call("delete_profile", R"({"id":")" + id + R"("})"), "ok null");
    // The list is back to the primary profile alone, as it was before the creation.
    EXPECT_EQ(call("list_profiles"),
              R"(ok [{"id":"default","name":"Primary","role":"primary","has_vault":false}])");
}

// The start page carries what list_profiles answers at that moment.
TEST_F(BodiesTest, TheStartPageCarriesTheProfilesListAnswer) {
    // Asks for the list anew on each call, so the expected text follows the profiles as they
    // change.
    const auto carried = [this] {
        const std::string listed = call("list_profiles");
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions work only in functions
        // that return void, and this lambda returns a string.
        EXPECT_EQ(listed.rfind("ok ", 0), 0u) << listed;
        // Dropping the three characters of "ok " leaves the bare JSON array, which becomes the
        // value of "profiles".
        return R"({"profiles":)" + listed.substr(3) + "}";
    };
    EXPECT_EQ(start_page_data(*m_env), carried());
    // The list has to change between the two comparisons; otherwise page data kept from the first
    // call would pass the second as well.
    ASSERT_EQ(call("create_profile", R"({"name":"Kid","role":"son"})").rfind("ok ", 0), 0u);
    EXPECT_EQ(start_page_data(*m_env), carried());
    // Without a data folder there is no list to carry: the page asks.
    const vault::Env nowhere(fail(std::string("no data folder")),
                             [] { return std::chrono::system_clock::time_point{}; });
    // The answer is an empty object without a "profiles" key, which differs from a list that is
    // empty.
    EXPECT_EQ(start_page_data(nowhere), "{}");
}

}  // namespace
}  // namespace qv::commands
