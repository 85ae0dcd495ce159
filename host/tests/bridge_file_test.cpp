/*
 * Checks how the text of a bridge file becomes a port and a token, which files are accepted for
 * reading, and which paths are tried. Parsing is tested on strings alone, while reading is tested
 * on real files in a scratch directory held by the fixture. The path tests change environment
 * variables of the whole process, so with_environment saves them before each body and puts them
 * back after it.
 */
#include "bridge_file.hpp"

#include "testing/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using qv::host::bridge_file_candidates;
using qv::host::parse_bridge_file;
using qv::host::read_bridge_file;

TEST(HostBridgeFile, ReadsPortAndToken) {
    const struct {
        std::string text;
        int port;  // -1: "bad bridge file"
        // The trimmed second line, or empty when there is none; white space inside it stays. In
        // rows with port -1 it is not compared.
        std::string token;
    } cases[] = {
        {"8080\nabc\n", 8080, "abc"},
        {"+8080\nabc\n", 8080, "abc"},
        {" 8080 \n abc \n", 8080, "abc"},
        {"8080\r\nabc\r\n", 8080, "abc"},
        {"\xC2\xA0"
         "8080\xE3\x80\x80\nabc",
         8080, "abc"},
        {"008080\nabc\nignored\n", 8080, "abc"},
        {"65535\n", 65535, ""},
        {"0\nt", 0, "t"},
        {"8080", 8080, ""},
        {"8080\n", 8080, ""},
        {"8080\n\nsecond-line-empty", 8080, ""},
        {"8080\na b\n", 8080, "a b"},
        {"-1\nabc\n", -1, ""},
        {"65536\nabc\n", -1, ""},
        {"99999999999999999999\n", -1, ""},
        {"80 80\nabc\n", -1, ""},
        {"+\nabc\n", -1, ""},
        {"++80\n", -1, ""},
        {"0x50\n", -1, ""},
        {"\nabc\n", -1, ""},
        {"  \r\nabc\n", -1, ""},
        {"", -1, ""},
        {"\xEF\xBB\xBF"
         "8080\nabc\n",
         -1, ""},  // a byte-order mark is not white space
    };
    for (const auto& c : cases) {
        const auto address = parse_bridge_file(c.text);
        // A mismatch stops the test here, so the branches below only see rows whose outcome was
        // expected. Port 0 counts as a success, which is why the failure mark is -1.
        ASSERT_EQ(address.ok(), c.port >= 0) << c.text;
        if (address) {
            EXPECT_EQ(address->port, c.port) << c.text;
            EXPECT_EQ(address->token, c.token) << c.text;
        } else {
            EXPECT_EQ(address.error(), "bad bridge file");
        }
    }
}

class HostBridgeFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { m_dir = m_scratch.path(); }

    fs::path write(const std::string& name, const std::string& text, mode_t mode) const {
        const fs::path path = m_dir / name;
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode changes. The separate chmod is needed because the umask trims the mode of a new
        // file: 0666 under umask 022 gives 0644, not the 0620 or 0602 the cases ask for.
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    qv::ScratchDir m_scratch{"qv-host-file"};
    fs::path m_dir;
};

// Write permission for group or others refuses a file, read permission does not: 0644 is read,
// 0620 and 0602 are not. Bad UTF-8, 5000 bytes of digits, a missing path and a directory are
// refused as well.
TEST_F(HostBridgeFileOnDisk, TakesOnlyAPrivateRegularFile) {
    const std::string good = "8080\n0123456789abcdef0123456789abcdef\n";
    const struct {
        fs::path path;
        bool readable;
    } cases[] = {
        {write("own", good, 0600), true},
        {write("others-read", good, 0644), true},
        {write("group-writes", good, 0620), false},
        {write("others-write", good, 0602), false},
        {write("not-utf8", "8080\n\xff\n", 0600), false},
        {write("huge", std::string(5000, '1'), 0600), false},
        {m_dir / "missing", false},
        {m_dir, false},
    };
    for (const auto& c : cases) {
        const auto text = read_bridge_file(c.path);
        EXPECT_EQ(text.ok(), c.readable) << c.path;
        // Each refusal gives the same text as a missing file, so the reason does not show in the
        // error.
        if (!text) {
            EXPECT_EQ(text.error(), "Quorvane Vault is not running.");
        }
    }
}

// Mode 0600 passes the permission rule, so the file type is what must refuse it. Nobody opens the
// writing end, so a plain blocking open would hang the test instead of failing it.
TEST_F(HostBridgeFileOnDisk, DoesNotWaitOnAFifo) {
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_bridge_file(fifo).ok());
}

// Runs the body with the data-home variables set (nullptr: unset) and puts
// them back after.
template <class Body>
void with_environment(const char* xdg, const char* home, Body body) {
    const char* names[] = {"XDG_DATA_HOME", "HOME"};
    const char* values[] = {xdg, home};
    // Copies, because setenv and unsetenv may invalidate the pointer getenv returned. An empty
    // optional means the variable was unset, which differs from set to an empty text.
    std::optional<std::string> saved[2];
    for (int i = 0; i < 2; ++i) {
        if (const char* old = std::getenv(names[i])) {
            saved[i] = old;
        }
        if (values[i]) {
            ::setenv(names[i], values[i], 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
    // A failed ASSERT in the body returns from the lambda only, so the variables are still
    // restored below.
    body();
    for (int i = 0; i < 2; ++i) {
        if (saved[i]) {
            ::setenv(names[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}

// XDG_DATA_HOME wins over HOME; without it the folder is .local/share under HOME, and with neither
// there is an error. The plain folder comes before the tester one.
TEST(HostBridgeFileCandidates, FollowTheDataFolderRule) {
    with_environment("/data", "/home/ann", [] {
        const auto candidates = bridge_file_candidates();
        ASSERT_TRUE(candidates.ok());
        EXPECT_EQ((*candidates)[0], "/data/com.quorvane.vault/bridge.txt");
        EXPECT_EQ((*candidates)[1], "/data/com.quorvane.vault.tester/bridge.txt");
    });
    with_environment(nullptr, "/home/ann", [] {
        const auto candidates = bridge_file_candidates();
        ASSERT_TRUE(candidates.ok());
        EXPECT_EQ((*candidates)[0], "/home/ann/.local/share/com.quorvane.vault/bridge.txt");
    });
    with_environment(nullptr, nullptr, [] {
        const auto candidates = bridge_file_candidates();
        ASSERT_FALSE(candidates.ok());
        EXPECT_EQ(candidates.error(), "no app data dir");
    });
}

}  // namespace
