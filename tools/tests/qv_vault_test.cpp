// Black-box tests of the qv-vault tool: the program is run as a process and
// only its output and files are looked at.
#include "testing/scratch_dir.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What is left of one finished run: both streams are already read into strings, so a later run
// cannot change them. An exit_code of -1 means the command did not end by itself.
struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    // Parses anew on every call and throws if the output is no JSON, so look at exit_code first.
    json answer() const { return json::parse(out); }
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The loop variable is unsigned so that a byte from 0x80 up does not become a negative index.
// "new" gives "6e6577".
std::string to_hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

class QvVaultTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = m_scratch.path(); }

    fs::path file(const char* name) const { return m_dir / name; }

    // Runs the tool with the given arguments (no quotes in them) and input.
    ToolRun run(const std::string& args, const std::string& input = "") const {
        // The three names are the same in each run, so a run overwrites the files of the one
        // before, and a vault in this directory must not be called by one of them.
        const fs::path in = m_dir / "stdin", out = m_dir / "stdout", err = m_dir / "stderr";
        // The temporary stream closes at the end of this statement, so the input is on disk before
        // the tool starts. Empty input still makes a file, and the tool meets its end at once.
        std::ofstream(in, std::ios::binary) << input;
        const std::string command = std::string("'") + QV_VAULT_PROGRAM + "' " + args + " <'" +
                                    in.string() + "' >'" + out.string() + "' 2>'" + err.string() +
                                    "'";
        const int status = std::system(command.c_str());
        ToolRun result;
        // The status is the shell's: a program it cannot find shows up as 127, not as -1.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(out);
        result.err = slurp(err);
        return result;
    }

    // A cheap vault at `name` with password "pw"; returns the recovery key.
    std::string make_vault(const char* name) const {
        const ToolRun created = run("create '" + file(name).string() + "' --kdf 8,1,1", "pw\n");
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(created.exit_code, 0) << created.err;
        return created.answer().at("recovery_key");
    }

    json dump(const char* name, const std::string& password = "pw\n") const {
        const ToolRun dumped = run("dump '" + file(name).string() + "'", password);
        EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
        return dumped.answer();
    }

private:
    qv::ScratchDir m_scratch{"qv-vault-tool"};
    fs::path m_dir;
};

TEST_F(QvVaultTest, CreateAndDump) {
    const std::string recovery_key = make_vault("v");
    EXPECT_EQ(recovery_key.size(), 64u);
    // 71 bytes up to and with the identity public key, 4 + 62 for the wrapped identity, 4 + 96 for
    // the sealed vault key, 4 for the entry count and 4 + 62 for the recovery block.
    EXPECT_EQ(fs::file_size(file("v")), 307u);

    const json header = dump("v");
    EXPECT_EQ(header.at("format_version"), 1);
    EXPECT_EQ(header.at("kdf"), (json{{"m_cost", 8}, {"t_cost", 1}, {"p_cost", 1}}));
    // Lengths in hex digits, two for each byte: 16, 32 and 62 bytes.
    EXPECT_EQ(header.at("salt").get<std::string>().size(), 32u);
    EXPECT_EQ(header.at("identity_public").get<std::string>().size(), 64u);
    EXPECT_EQ(header.at("recovery_wrapped_identity").get<std::string>().size(), 124u);
    EXPECT_TRUE(header.at("entries").empty());

    // The recovery key opens the same vault without a password.
    const ToolRun by_key = run("dump '" + file("v").string() + "' --recovery " + recovery_key);
    ASSERT_EQ(by_key.exit_code, 0) << by_key.err;
    EXPECT_EQ(by_key.answer(), header);

    const ToolRun wrong = run("dump '" + file("v").string() + "'", "not-pw\n");
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_NE(wrong.err.find("Crypto/Decrypt"), std::string::npos) << wrong.err;
}

TEST_F(QvVaultTest, CreateUsesTheSystemCostByDefaultAndNeverOverwrites) {
    ASSERT_EQ(run("create '" + file("v").string() + "'", "pw\n").exit_code, 0);
    EXPECT_EQ(dump("v").at("kdf"), (json{{"m_cost", 65536}, {"t_cost", 3}, {"p_cost", 1}}));
    const std::string before = slurp(file("v"));
    // The cheaper cost would give a different file, so an overwrite could not pass the comparison
    // below unseen.
    const ToolRun again = run("create '" + file("v").string() + "' --kdf 8,1,1", "pw\n");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(slurp(file("v")), before);
}

TEST_F(QvVaultTest, PutStoresThePlaintextAfterThePasswordLine) {
    make_vault("v");
    const std::string plaintext = "{\"title\":\"Mail\"}\nsecond line\n";
    // The plaintext has line ends of its own: only the first one ends the password.
    const ToolRun first = run("put '" + file("v").string() + "' item-1", "pw\n" + plaintext);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.answer(), (json{{"replaced", false}}));
    const ToolRun second = run("put '" + file("v").string() + "' item-1", "pw\nnew");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.answer(), (json{{"replaced", true}}));

    const json vault = dump("v");
    // make_vault leaves version 1; a put with a stamp raises it to 2.
    EXPECT_EQ(vault.at("format_version"), 2);
    ASSERT_EQ(vault.at("entries").size(), 1u);
    const json& entry = vault.at("entries")[0];
    EXPECT_EQ(entry.at("name"), "item-1");
    EXPECT_EQ(entry.at("deleted"), false);
    // The bound tells milliseconds from seconds: a present time in seconds is near 1.7 thousand
    // million and would fail.
    EXPECT_GT(entry.at("stamp").get<std::uint64_t>(), 1'600'000'000'000u);
    EXPECT_EQ(entry.at("plaintext"), to_hex("new"));
}

TEST_F(QvVaultTest, MergeCopiesOfOneVault) {
    make_vault("desktop");
    // The copy is made before the put, so both files share their keys and differ by one entry.
    fs::copy_file(file("desktop"), file("phone"));
    ASSERT_EQ(run("put '" + file("phone").string() + "' from-phone", "pw\nhello").exit_code, 0);

    // No password is given: a merge works without opening either vault.
    const ToolRun merged =
        run("merge '" + file("desktop").string() + "' '" + file("phone").string() + "'");
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_EQ(merged.answer(), (json{{"merged", 1}}));
    const json entries = dump("desktop").at("entries");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("plaintext"), to_hex("hello"));

    const ToolRun again =
        run("merge '" + file("desktop").string() + "' '" + file("phone").string() + "'");
    // The entry now has the same stamp on both sides, so nothing is taken a second time.
    EXPECT_EQ(again.answer(), (json{{"merged", 0}}));
}

TEST_F(QvVaultTest, MergeRefusesAnotherVaultAndBadBytes) {
    make_vault("mine");
    // Same password and same cost as "mine", and still another vault, because each create makes
    // its own keys.
    make_vault("theirs");
    std::ofstream(file("junk"), std::ios::binary) << "not a vault";
    const std::string before = slurp(file("mine"));
    for (const char* other : {"theirs", "junk"}) {
        const ToolRun merged =
            run("merge '" + file("mine").string() + "' '" + file(other).string() + "'");
        EXPECT_EQ(merged.exit_code, 1) << other;
    }
    EXPECT_EQ(slurp(file("mine")), before);
}

TEST_F(QvVaultTest, WrongCommandLines) {
    for (const char* args : {"", "create", "frobnicate x", "create x --kdf 8,1",
                             "dump x --recovery 12", "put x", "merge x"}) {
        // Code 2 stands for a command line that cannot be used, apart from 1 for an operation that
        // failed.
        EXPECT_EQ(run(args).exit_code, 2) << args;
    }
}

}  // namespace
