// Black-box tests of the qv-invoke tool: the program is run as a process
// against a data folder of its own, and only its output and files are
// looked at.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolRun {
    int exit_code = -1;
    std::vector<std::string> lines;
    std::string err;
};

class QvInvokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(::testing::TempDir()) /
                ("qv-invoke-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "home");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The data folder the tool finds through XDG_DATA_HOME.
    fs::path data() const { return m_dir / "home" / "com.quorvane.vault"; }
    fs::path file(const char* name) const { return m_dir / name; }

    // Runs the tool with the arguments (no quotes in them) and the lines.
    ToolRun run(const std::string& args, const std::vector<std::string>& input) const {
        std::string text;
        for (const auto& line : input) {
            text += line + "\n";
        }
        const fs::path in = m_dir / "stdin", out = m_dir / "stdout", err = m_dir / "stderr";
        std::ofstream(in, std::ios::binary) << text;
        const std::string command = "XDG_DATA_HOME='" + (m_dir / "home").string() + "' '" +
                                    QV_INVOKE_PROGRAM + "' " + args + " <'" + in.string() + "' >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        ToolRun result;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream lines(slurp(out));
        for (std::string line; std::getline(lines, line);) {
            result.lines.push_back(line);
        }
        result.err = slurp(err);
        return result;
    }

    ToolRun session(const std::vector<std::string>& input) const {
        return run("--cheap-kdf", input);
    }

    fs::path m_dir;
};

TEST_F(QvInvokeTest, PrintsTheCommandTable) {
    const ToolRun table = run("--table", {});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    ASSERT_EQ(table.lines.size(), 1u);
    const json commands = json::parse(table.lines[0]);
    ASSERT_EQ(commands.size(), 46u);
    EXPECT_EQ(commands.front(),
              json::parse(
                  R"({"name":"vault_status","args":[{"key":"profile","kind":"optional_text"}]})"));
    EXPECT_EQ(commands.back(), json::parse(R"({"name":"clear_sync_log","args":[]})"));
}

TEST_F(QvInvokeTest, RefusesAWrongCommandLine) {
    const ToolRun wrong = run("--fast", {});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_TRUE(wrong.lines.empty());
    EXPECT_NE(wrong.err.find("usage"), std::string::npos);
}

// Every line gets one answer line, in order; a line that is not a call is
// answered with an error and the tool reads on.
TEST_F(QvInvokeTest, AnswersEveryLineInOrder) {
    const std::string bad = R"({"err":"Each line must be one JSON object with a string \"cmd\"."})";
    const ToolRun run = session({
        "",
        "not json",
        R"(["is_unlocked"])",
        R"({"args":{}})",
        R"({"cmd":5})",
        R"({"cmd":"is_unlocked"})",
        R"({"cmd":"is_unlocked","args":null})",
        R"({"cmd":"Is_unlocked"})",
        R"({"cmd":"lock_vault","args":{"junk":[1,2]}})",
        R"({"cmd":"unlock_vault","args":{"password":5}})",
        R"({"cmd":"unlock_vault","args":[]})",
        R"({"cmd":"bridge_status"})",
        "{\"cmd\":\"is_unlocked\"}\r",
    });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> expected = {
        bad,
        bad,
        bad,
        bad,
        bad,
        R"({"ok":false})",
        R"({"ok":false})",
        R"({"err":"Command Is_unlocked not found."})",
        R"({"ok":null})",
        R"({"err":"invalid args `password` for command `unlock_vault`: invalid type: integer, expected a string"})",
        R"({"err":"invalid args `password` for command `unlock_vault`: command unlock_vault missing required key password"})",
        R"({"err":"Browser integration is not available yet."})",
        R"({"ok":false})",
    };
    EXPECT_EQ(run.lines, expected);
    EXPECT_FALSE(fs::exists(data()));
}

// The tool keeps the unlocked vault from one line to the next and works in
// the data folder the environment names.
TEST_F(QvInvokeTest, DrivesAWholeSession) {
    std::ofstream(file("in.csv")) << "name,login_username,login_password\n"
                                     "Mail,me,hunter2\n"
                                     "Shop,me,hunter2\n";
    const std::string csv = file("in.csv").string();
    const std::string out = file("out.csv").string();
    const ToolRun run = session({
        R"({"cmd":"create_vault","args":{"password":"pw"}})",
        R"({"cmd":"save_item","args":{"record":{"kind":"login","title":"Bank","password":"hunter2"}}})",
        R"({"cmd":"list_items"})",
        R"({"cmd":"lock_vault"})",
        R"({"cmd":"list_items"})",
        R"({"cmd":"unlock_vault","args":{"password":"pw"}})",
        R"({"cmd":"import_items","args":{"src":")" + csv + R"(","format":"auto"}})",
        R"({"cmd":"export_plaintext","args":{"dest":")" + out + R"(","format":"csv"}})",
        R"({"cmd":"audit_passwords"})",
    });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 9u);
    std::vector<json> answers;
    for (const auto& line : run.lines) {
        answers.push_back(json::parse(line));
    }
    EXPECT_EQ(answers[0].at("ok").at("item_count"), 0);
    EXPECT_EQ(answers[0].at("ok").at("recovery_key").get<std::string>().size(), 64u);
    const std::string bank = answers[1].at("ok");
    EXPECT_EQ(answers[2].at("ok").size(), 1u);
    EXPECT_EQ(answers[2]["ok"][0].at("id"), bank);
    EXPECT_EQ(run.lines[3], R"({"ok":null})");
    EXPECT_EQ(run.lines[4], R"({"err":"Vault is locked."})");
    EXPECT_EQ(run.lines[5], R"({"ok":{"item_count":1}})");
    EXPECT_EQ(run.lines[6], R"({"ok":2})");
    EXPECT_EQ(run.lines[7], R"({"ok":null})");
    EXPECT_EQ(slurp(out),
              "folder,favorite,type,name,notes,fields,login_uri,login_username,login_password,"
              "login_totp\n"
              ",,login,Bank,,,,,hunter2,\n"
              ",,login,Mail,,,,me,hunter2,\n"
              ",,login,Shop,,,,me,hunter2,\n");
    const json& audit = answers[8].at("ok");
    EXPECT_EQ(audit.at("total"), 3);
    EXPECT_EQ(audit.at("weak"), 3);
    EXPECT_EQ(audit.at("reused"), 3);
    EXPECT_EQ(audit.at("issues").size(), 3u);
    EXPECT_TRUE(fs::is_regular_file(data() / "default.quorvane-vault"));
}

// The careless and the hostile destination, as the page would send them: the
// vault's own file, and a path that a NUL would cut to another. A second run
// of the program still opens the vault; a 0755 data folder comes back 0700.
TEST_F(QvInvokeTest, NoDestinationDestroysTheVault) {
    const std::string vault = (data() / "default.quorvane-vault").string();
    const std::string outside = file("kept.csv").string();
    std::ofstream(outside) << "kept";
    const ToolRun first = session({
        R"({"cmd":"create_vault","args":{"password":"pw"}})",
        R"({"cmd":"export_plaintext","args":{"dest":")" + vault + R"(","format":"csv"}})",
        R"({"cmd":"export_encrypted","args":{"dest":")" + outside + R"(\u0000.bin"}})",
        R"({"cmd":"unlock_vault","args":{"password":739184}})",
    });
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(first.lines.size(), 4u);
    EXPECT_EQ(first.lines[1], R"x({"err":"Permission denied (os error 13)"})x");
    EXPECT_EQ(first.lines[2], R"x({"err":"Invalid argument (os error 22)"})x");
    EXPECT_EQ(first.lines[3].find("739184"), std::string::npos) << first.lines[3];
    EXPECT_EQ(slurp(outside), "kept");

    fs::permissions(data(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const ToolRun second = session({R"({"cmd":"unlock_vault","args":{"password":"pw"}})"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.lines, std::vector<std::string>{R"({"ok":{"item_count":0}})"});
    EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
