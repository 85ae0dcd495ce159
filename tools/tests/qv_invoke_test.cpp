// Black-box tests of the qv-invoke tool: the program is run as a process
// against a data folder of its own, and only its output and files are
// looked at.
#include <arpa/inet.h>
#include "testing/scratch_dir.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Starts the qv-invoke program through the shell and checks its exit code, its answer lines and
// the files it leaves behind. run stores the input lines in a file, points XDG_DATA_HOME into the
// test's scratch folder, and gathers the outcome in a ToolRun. Runs within one test share that
// folder, so a later run finds the vault or device file of an earlier one, while separate tests
// share nothing. SyncHostTest adds the relay and port settings through m_env, seeds device files
// and reads the sync log back.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An exit code of -1 means that the shell did not start or did not end normally; lines holds
// stdout without the line ends.
struct ToolRun {
    int exit_code = -1;
    std::vector<std::string> lines;
    std::string err;
};

class QvInvokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_scratch.path();
        // Makes only the parent: whether the tool creates its own data folder is something the
        // tests check.
        fs::create_directories(m_dir / "home");
    }

    // The data folder the tool finds through XDG_DATA_HOME.
    fs::path data() const { return m_dir / "home" / "com.quorvane.vault"; }
    fs::path file(const char* name) const { return m_dir / name; }

    // Runs the tool with the arguments (no quotes in them) and the lines.
    ToolRun run(const std::string& args, const std::vector<std::string>& input) const {
        std::string text;
        for (const auto& line : input) {
            text += line + "\n";
        }
        // These lie beside home, not in it, and each run overwrites them, so a test must take what
        // it needs from the returned ToolRun.
        const fs::path in = m_dir / "stdin", out = m_dir / "stdout", err = m_dir / "stderr";
        // The temporary stream closes at the end of the statement, so the input is complete on
        // disk before the program starts.
        std::ofstream(in, std::ios::binary) << text;
        // Paths stand in single quotes while args is left bare, so that the shell splits it into
        // words. m_env goes in front as further assignments and must end in a blank.
        const std::string command = m_env + "XDG_DATA_HOME='" + (m_dir / "home").string() + "' '" +
                                    QV_INVOKE_PROGRAM + "' " + args + " <'" + in.string() + "' >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        ToolRun result;
        // std::system returns a wait status, not an exit code, so it has to be taken apart first.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream lines(slurp(out));
        for (std::string line; std::getline(lines, line);) {
            result.lines.push_back(line);
        }
        result.err = slurp(err);
        return result;
    }

    // For tests that create or unlock vaults, where the program's normal key derivation would be
    // paid each time.
    ToolRun session(const std::vector<std::string>& input) const {
        return run("--cheap-kdf", input);
    }

    // Owns the folder; GoogleTest builds a new fixture for each test, so the folder goes when that
    // test's fixture does.
    qv::ScratchDir m_scratch{"qv-invoke"};
    fs::path m_dir;
    // More of the environment, as "NAME='value' " pairs.
    std::string m_env;
};

TEST_F(QvInvokeTest, PrintsTheCommandTable) {
    const ToolRun table = run("--table", {});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    ASSERT_EQ(table.lines.size(), 1u);
    const json commands = json::parse(table.lines[0]);
    // Pins the size of the table, so adding or removing a command means changing this number. The
    // checks on the first and last entry pin the two ends of its order.
    ASSERT_EQ(commands.size(), 46u);
    // Compared as parsed JSON, so the order of keys within an entry does not matter.
    EXPECT_EQ(commands.front(),
              json::parse(
                  R"({"name":"vault_status","args":[{"key":"profile","kind":"optional_text"}]})"));
    EXPECT_EQ(commands.back(), json::parse(R"({"name":"clear_sync_log","args":[]})"));
}

// An unknown option ends the program before any line is read, so stdout stays empty and the usage
// text is on stderr.
TEST_F(QvInvokeTest, RefusesAWrongCommandLine) {
    const ToolRun wrong = run("--fast", {});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_TRUE(wrong.lines.empty());
    EXPECT_NE(wrong.err.find("usage"), std::string::npos);
}

// Every line gets one answer line, in order; a line that is not a call is
// answered with an error and the tool reads on.
TEST_F(QvInvokeTest, AnswersEveryLineInOrder) {
    // In a raw string the backslashes stay, so this is the escaped form in which the tool prints
    // the quotes.
    const std::string bad = R"({"err":"Each line must be one JSON object with a string \"cmd\"."})";
    // The first five lines are refused by answer_line itself: empty text, text that is no JSON, an
    // array, a missing cmd and a cmd that is a number. The rest reach the dispatcher, where
    // missing and null args count as an empty object and an unknown argument is ignored. The
    // carriage return on the last line is white space to JSON.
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
        R"({"ok":false})",
        R"({"ok":false})",
    };
    // Comparing the whole list checks the number and order of the answers as well as their text.
    EXPECT_EQ(run.lines, expected);
    // None of these calls, nor starting the tool, may create the data folder.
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
    // The paths are spliced into the JSON without escaping, so they must hold no quotes or
    // backslashes. The lock and unlock in the middle force the saved item to be read back from
    // disk.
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
    // at throws when the key is missing, so an "err" answer fails the test at this point.
    EXPECT_EQ(answers[0].at("ok").at("item_count"), 0);
    // 64 characters are 32 bytes in hex.
    EXPECT_EQ(answers[0].at("ok").at("recovery_key").get<std::string>().size(), 64u);
    // save_item answers with the id of the new item, which list_items must show again.
    const std::string bank = answers[1].at("ok");
    EXPECT_EQ(answers[2].at("ok").size(), 1u);
    EXPECT_EQ(answers[2]["ok"][0].at("id"), bank);
    EXPECT_EQ(run.lines[3], R"({"ok":null})");
    EXPECT_EQ(run.lines[4], R"({"err":"Vault is locked."})");
    EXPECT_EQ(run.lines[5], R"({"ok":{"item_count":1}})");
    // Two data rows; the header line is not counted.
    EXPECT_EQ(run.lines[6], R"({"ok":2})");
    EXPECT_EQ(run.lines[7], R"({"ok":null})");
    // Compares the file byte for byte, and so pins the columns, the row order and the line ends.
    // Bank was saved without a user name, so its row has one more empty column before the
    // password.
    EXPECT_EQ(slurp(out),
              "folder,favorite,type,name,notes,fields,login_uri,login_username,login_password,"
              "login_totp\n"
              ",,login,Bank,,,,,hunter2,\n"
              ",,login,Mail,,,,me,hunter2,\n"
              ",,login,Shop,,,,me,hunter2,\n");
    const json& audit = answers[8].at("ok");
    // One saved item and two imported ones, all with the same short password, so each is both weak
    // and reused.
    EXPECT_EQ(audit.at("total"), 3);
    EXPECT_EQ(audit.at("weak"), 3);
    EXPECT_EQ(audit.at("reused"), 3);
    // Issues are listed by item, not by finding: three weak and three reused make three entries,
    // not six.
    EXPECT_EQ(audit.at("issues").size(), 3u);
    EXPECT_TRUE(fs::is_regular_file(data() / "default.quorvane-vault"));
}

// The careless and the hostile destination, as the page would send them: the
// vault's own file, and a path that a NUL would cut to another. A second run
// of the program still opens the vault; a 0755 data folder comes back 0700.
TEST_F(QvInvokeTest, NoDestinationDestroysTheVault) {
    const std::string vault = (data() / "default.quorvane-vault").string();
    const std::string outside = file("kept.csv").string();
    // Its content is the marker: if the path were cut at the NUL, the export would land here and
    // replace it.
    std::ofstream(outside) << "kept";
    const ToolRun first = session({
        R"({"cmd":"create_vault","args":{"password":"pw"}})",
        R"({"cmd":"export_plaintext","args":{"dest":")" + vault + R"(","format":"csv"}})",
        R"({"cmd":"export_encrypted","args":{"dest":")" + outside + R"(\u0000.bin"}})",
        R"({"cmd":"unlock_vault","args":{"password":739184}})",
    });
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(first.lines.size(), 4u);
    // The delimiter x is needed because the text itself contains )" and would end a plain raw
    // string early.
    EXPECT_EQ(first.lines[1], R"x({"err":"Permission denied (os error 13)"})x");
    EXPECT_EQ(first.lines[2], R"x({"err":"Invalid argument (os error 22)"})x");
    // The error for a password of the wrong type may name the type but must not repeat the value.
    EXPECT_EQ(first.lines[3].find("739184"), std::string::npos) << first.lines[3];
    EXPECT_EQ(slurp(outside), "kept");

    // Loosens the folder to 0755 between the runs, so that the second one has something to
    // tighten.
    fs::permissions(data(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const ToolRun second = session({R"({"cmd":"unlock_vault","args":{"password":"pw"}})"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // Opening with the same password shows that the refused export left the vault file intact.
    EXPECT_EQ(second.lines, std::vector<std::string>{R"({"ok":{"item_count":0}})"});
    // The mask keeps the nine permission bits, and owner_all alone is 0700.
    EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// ---------------------------------------------------------------- phone sync

class SyncHostTest : public QvInvokeTest {
protected:
    // The base set-up has to run as well, since it sets m_dir and makes the home folder. The relay
    // address is on the loopback, so the tests depend on no outside server. The blanks around the
    // public address are deliberate: the pairing code must carry it trimmed.
    void SetUp() override {
        QvInvokeTest::SetUp();
        m_env = "QUORVANE_RELAY='ws://127.0.0.1:9' QUORVANE_RELAY_PUBLIC='  wss://pub.example  ' " +
                ("QV_TEST_LAN_PORT='" + std::to_string(free_port()) + "' ");
    }

    // Runs without --cheap-kdf, since no test that uses it creates a vault.
    ToolRun host(const std::vector<std::string>& input) const { return run("--sync-host", input); }

    fs::path devices_file() const { return data() / "paired_devices.json"; }
    std::string log() const { return slurp(data() / "sync-diagnostics.log"); }

    // A port no one listens on, for the local-network server of one run.
    static int free_port() {
        // The zeroed address asks for port 0, which makes the system choose a free port;
        // getsockname then reads the choice, and closing the socket leaves the port for the tool
        // to bind.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        // The port is stored in network byte order.
        return ntohs(address.sin_port);
    }

    // The lines of the log but the local-network server's.
    static std::vector<std::string> log_lines(const std::string& text) {
        // Returns the lines without their time stamps, so that tests can compare them as fixed
        // text. The relay's start-up line is kept, as StartUpLogsWhatItFound compares it.
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // The LAN server and the relay presence threads write when
            // they get to it.
            if (line.find("  [LAN]  ") != std::string::npos ||
                (line.find("  [RELAY]  ") != std::string::npos &&
                 line.find("re-establishing relay presence") == std::string::npos)) {
                continue;
            }
            // The stamp is the clock's; the rest is ours.
            EXPECT_TRUE(std::regex_match(
                line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  \[[A-Z]+\]  .*)")))
                << line;
            // The stamp takes 10 characters for the date, a blank, 8 for the time, a blank, "UTC"
            // and two blanks: 25 in all. A shorter line is kept whole, since substr would throw on
            // a start beyond its end.
            lines.push_back(line.size() > 25 ? line.substr(25) : line);
        }
        return lines;
    }

    // A missing file gives 0, so it fails a comparison with 0600 or 0700 just as a wrong mode
    // does.
    static unsigned mode_of(const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }

    // Makes the data folder as well, because a test may seed it before the tool has ever run.
    static void seed(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
};

const std::regex kHex64("[0-9a-f]{64}");
// Accepts both cases, so a search for leaked tokens would also find one printed in capitals.
const std::regex kAnyHex64("[0-9a-fA-F]{64}");
// 32 hex digits in the shape of a version 4 UUID without dashes: the 13th digit is 4 and the 17th
// is 8, 9, a or b.
const std::regex kDeviceId("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");

// One digit repeated makes a token easy to recognise; device_json uses it for both token_hex and
// rendezvous_hex.
std::string hex64(char digit) {
    return std::string(64, digit);
}

// Builds the entry as compact text, unlike the indented form the tool writes, so a test can tell a
// rewritten file from an untouched one.
std::string device_json(const std::string& id, const std::string& name, char token,
                        const std::string& status) {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","token_hex":")" + hex64(token) +
           R"(","rendezvous_hex":")" + hex64(token) + R"(","status":")" + status +
           R"(","paired_at":1700000000,"last_seen":0})";
}

// Start-up, as set-up runs it: the data folder is made, the device file is
// left alone, and two lines say what was found.
TEST_F(SyncHostTest, StartUpLogsWhatItFound) {
    const ToolRun first = host({R"({"cmd":"list_devices"})", R"({"cmd":"read_sync_log"})"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[0], R"({"ok":[]})");
    EXPECT_EQ(mode_of(data()), 0700u);
    // Listing devices when there is no file gives an empty list and must not create the file.
    EXPECT_FALSE(fs::exists(devices_file()));
    EXPECT_EQ(mode_of(data() / "sync-diagnostics.log"), 0600u);
    const std::string text = json::parse(first.lines[1]).at("ok");
    EXPECT_EQ(text, log());
    const std::vector<std::string> lines = log_lines(text);
    ASSERT_EQ(lines.size(), 2u);
    // A pattern, because the LAN address depends on the machine that runs the test.
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(
            R"(\[APP\]  Quorvane Vault started — 0 paired device\(s\), LAN IP \d+\.\d+\.\d+\.\d+)")))
        << lines[0];
    EXPECT_EQ(lines[1],
              "[RELAY]  re-establishing relay presence for 0 device(s) at ws://127.0.0.1:9");

    // A device without a rendezvous id counts as paired, not for the relay.
    const std::string file = "[" + device_json("a1", "Anna", 'a', "active") + "," +
                             R"({"id":"b2","name":"Ben","token_hex":")" + hex64('b') +
                             R"(","status":"wiped","paired_at":5,"last_seen":6}])";
    seed(devices_file(), file);
    // Removes the first run's lines, so the two counted below belong to the second run.
    fs::remove(data() / "sync-diagnostics.log");
    const ToolRun second = host({R"({"cmd":"list_devices"})"});
    ASSERT_EQ(second.lines.size(), 1u);
    // The tokens and rendezvous ids in the file must not appear in the answer.
    EXPECT_EQ(
        second.lines[0],
        R"({"ok":[{"id":"a1","name":"Anna","status":"active","paired_at":1700000000,"last_seen":0},)"
        R"({"id":"b2","name":"Ben","status":"wiped","paired_at":5,"last_seen":6}]})");
    // The seeded text is compact, so any rewrite by the tool would show here.
    EXPECT_EQ(slurp(devices_file()), file);
    const std::vector<std::string> again = log_lines(log());
    ASSERT_EQ(again.size(), 2u);
    // A wiped device still counts as paired.
    EXPECT_NE(again[0].find("started — 2 paired device(s)"), std::string::npos) << again[0];
    EXPECT_EQ(again[1],
              "[RELAY]  re-establishing relay presence for 1 device(s) at ws://127.0.0.1:9");
}

// Two pairings: two new devices after those paired before, each with its
// own token, rendezvous id and id, a code of the documented shape, and no
// secret in the list or in the log.
TEST_F(SyncHostTest, PairsTwoPhones) {
    seed(devices_file(), "[" + device_json("a1", "Old", 'a', "active") + "]");
    // One name with blanks around it and one call without arguments, to cover both trimming and
    // the default name.
    const ToolRun run = host({
        R"({"cmd":"pair_start","args":{"name":"  Anna  "}})",
        R"({"cmd":"pair_start"})",
        R"({"cmd":"list_devices"})",
    });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 3u);
    // The groups are the address, the token and the rendezvous id. The code carries port 8788
    // although the server of this run was given another one.
    const std::regex code(
        R"(quorvane-pair:(\d+\.\d+\.\d+\.\d+):8788:([0-9a-f]{64}):([0-9a-f]{64}):wss://pub\.example)");
    std::vector<std::smatch> codes(2);
    // A match holds iterators into the string it searched, so the strings must live as long as
    // codes does. Both vectors get their full size at once, so nothing moves later.
    std::vector<std::string> raw(2);
    std::vector<json> infos;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(run.lines[i]);
        // Keys in this order, the port a number.
        EXPECT_TRUE(std::regex_match(
            run.lines[i],
            std::regex(
                R"(\{"ok":\{"code":"[^"]+","ip":"[^"]+","port":8788,"device_id":"[0-9a-f]+"\}\})")));
        infos.push_back(json::parse(run.lines[i]).at("ok"));
        raw[i] = infos[i].at("code");
        // Must stop the test on failure, since the groups are read from here on.
        ASSERT_TRUE(std::regex_match(raw[i], codes[i], code));
        EXPECT_EQ(codes[i][1], infos[i].at("ip").get<std::string>());
        EXPECT_TRUE(std::regex_match(infos[i].at("device_id").get<std::string>(), kDeviceId));
    }
    EXPECT_NE(codes[0][2], codes[1][2]);
    EXPECT_NE(codes[0][3], codes[1][3]);
    EXPECT_NE(infos[0].at("device_id"), infos[1].at("device_id"));

    const json listed = json::parse(run.lines[2]).at("ok");
    // The device paired earlier stays first, and the new ones follow in the order of the calls.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].at("id"), "a1");
    EXPECT_EQ(listed[1].at("id"), infos[0].at("device_id"));
    EXPECT_EQ(listed[1].at("name"), "Anna");
    EXPECT_EQ(listed[2].at("name"), "My phone");
    for (const json& device : listed) {
        // The five are id, name, status, paired_at and last_seen; a secret added as a sixth would
        // fail here.
        EXPECT_EQ(device.size(), 5u);
    }
    EXPECT_FALSE(std::regex_search(run.lines[2], kAnyHex64)) << run.lines[2];

    const std::string file = slurp(devices_file());
    EXPECT_EQ(mode_of(devices_file()), 0600u);
    EXPECT_TRUE(file.starts_with("[\n  {\n    \"id\": \"a1\",\n")) << file;
    // The file ends at the bracket, without a line end.
    EXPECT_EQ(file.back(), ']');
    for (std::size_t i = 0; i < 2; ++i) {
        // The device file does hold the secrets, and they must be the ones handed out in the code.
        EXPECT_NE(file.find("\"token_hex\": \"" + codes[i][2].str() + "\""), std::string::npos);
        EXPECT_NE(file.find("\"rendezvous_hex\": \"" + codes[i][3].str() + "\""),
                  std::string::npos);
    }

    const std::string text = log();
    EXPECT_FALSE(std::regex_search(text, kAnyHex64)) << text;
    const std::vector<std::string> lines = log_lines(text);
    // Two start-up lines and one for each pairing, so the pairings begin at index 2.
    ASSERT_EQ(lines.size(), 4u);
    const std::vector<std::string> names = {"Anna", "My phone"};
    for (std::size_t i = 0; i < 2; ++i) {
        // Only the first six digits of the rendezvous id are logged, which is why the search for
        // 64 digits above finds nothing.
        EXPECT_EQ(lines[2 + i], "[PAIR]  new pairing '" + names[i] + "' created — LAN " +
                                    codes[i][1].str() + ":8788, relay ON (wss://pub.example), rv " +
                                    codes[i][3].str().substr(0, 6) + "…");
    }
}

// Removing and wiping, of ids that are there and ids that are not: the file
// is rewritten each time, and each gets its line.
TEST_F(SyncHostTest, RemovesAndWipesByIdKnownOrNot) {
    // The same id stands in the file twice, and a single remove_device has to take out both
    // entries.
    const std::string twice = device_json("c3", "Twice", 'c', "active");
    seed(devices_file(), "[" + device_json("a1", "Anna", 'a', "active") + "," +
                             device_json("b2", "Ben", 'b', "active") + "," + twice + "," + twice +
                             "]");
    const ToolRun run = host({
        R"({"cmd":"wipe_device","args":{"id":"a1"}})",
        R"({"cmd":"wipe_device","args":{"id":"a1"}})",
        R"({"cmd":"remove_device","args":{"id":"c3"}})",
        R"({"cmd":"remove_device","args":{"id":"A1"}})",
        R"({"cmd":"wipe_device","args":{"id":"nope"}})",
        R"({"cmd":"list_devices"})",
    });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 6u);
    // Known or not, each id gets the same null answer; only the log shows the difference.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(run.lines[i], R"({"ok":null})");
    }
    EXPECT_EQ(
        run.lines[5],
        R"({"ok":[{"id":"a1","name":"Anna","status":"wiped","paired_at":1700000000,"last_seen":0},)"
        R"({"id":"b2","name":"Ben","status":"active","paired_at":1700000000,"last_seen":0}]})");
    const std::string file = slurp(devices_file());
    EXPECT_NE(file.find("\"status\": \"wiped\""), std::string::npos) << file;
    // The seeded tokens repeat a single letter, so "c3" could come only from the removed id.
    EXPECT_EQ(file.find("c3"), std::string::npos) << file;

    const std::vector<std::string> lines = log_lines(log());
    ASSERT_EQ(lines.size(), 7u);
    // Ids are compared with case, so "A1" does not find a1. An id that matches no device is logged
    // under the name 'device', and wiping a1 a second time is logged like the first.
    const std::vector<std::string> expected = {
        "[PAIR]  'Anna' flagged for remote wipe — it will clear on next connect",
        "[PAIR]  'Anna' flagged for remote wipe — it will clear on next connect",
        "[PAIR]  'Twice' unpaired — its code will no longer sync",
        "[PAIR]  'device' unpaired — its code will no longer sync",
        "[PAIR]  'device' flagged for remote wipe — it will clear on next connect",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);

    // An unknown id still rewrites the file, here from a hand-made one.
    seed(devices_file(), "[" + twice + "]\n");
    const ToolRun unknown = host({R"({"cmd":"remove_device","args":{"id":"zz"}})"});
    ASSERT_EQ(unknown.lines.size(), 1u);
    // Nothing was removed, yet the compact seed with its line end comes back indented and without
    // one, which proves the write.
    EXPECT_EQ(slurp(devices_file()),
              "[\n  {\n    \"id\": \"c3\",\n    \"name\": \"Twice\",\n    \"token_hex\": \"" +
                  hex64('c') + "\",\n    \"rendezvous_hex\": \"" + hex64('c') +
                  "\",\n    \"status\": \"active\",\n    \"paired_at\": 1700000000,\n"
                  "    \"last_seen\": 0\n  }\n]");
}

// Clearing the log deletes it; the next pairing starts it again with one
// line.
TEST_F(SyncHostTest, ClearingTheLogStartsItAfresh) {
    // The start-up lines are written before the first command is read, so clearing removes them
    // too.
    const ToolRun run = host({
        R"({"cmd":"clear_sync_log"})",
        R"({"cmd":"read_sync_log"})",
        R"({"cmd":"pair_start","args":{"name":"Anna"}})",
        R"({"cmd":"read_sync_log"})",
    });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], R"({"ok":null})");
    // A log that does not exist reads as empty text, not as an error.
    EXPECT_EQ(run.lines[1], R"({"ok":""})");
    const std::vector<std::string> lines =
        log_lines(json::parse(run.lines[3]).at("ok").get<std::string>());
    // Just the pairing: the start-up lines are not written again within the same run.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[PAIR]  new pairing 'Anna' created — LAN ")) << lines[0];
}

// A bad device file is not lost when the first pairing replaces it.
TEST_F(SyncHostTest, KeepsAnUnreadableDeviceFileAside) {
    // The comma before the closing bracket makes the whole text invalid JSON, although the device
    // in it is complete.
    seed(devices_file(), "[" + device_json("a1", "Anna", 'a', "active") + ",]");
    const ToolRun run = host({R"({"cmd":"list_devices"})", R"({"cmd":"pair_start"})"});
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], R"({"ok":[]})");
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(data())) {
        // The end of the name varies, so the copy is found by its prefix.
        if (entry.path().filename().string().starts_with("paired_devices.json.unreadable-")) {
            kept.push_back(slurp(entry.path()));
        }
    }
    // Exactly one copy with the original bytes, even though the file was read more than once
    // during the run.
    EXPECT_EQ(kept,
              std::vector<std::string>{"[" + device_json("a1", "Anna", 'a', "active") + ",]"});
    // The pairing itself went through and started a new device file under the usual name.
    EXPECT_NE(slurp(devices_file()).find("\"name\": \"My phone\""), std::string::npos);
}

}  // namespace
