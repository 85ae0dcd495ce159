// Where the commands that write a file the user chose may write it: never
// over the program's own files, never onto something that is not a regular
// file, always through a link to its target.
#include "vault/testing/vault_fixture.hpp"

#include "vault/access/lifecycle.hpp"
#include "vault/access/profiles.hpp"
#include "vault/items/attachments.hpp"
#include "vault/transfer/transfer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using namespace qv::vault;
using namespace qv::vault::testing;
namespace fs = std::filesystem;

class Destinations : public UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        const std::string item = add(login("Mail", "hunter2"));
        spit(m_root / "scan.txt", "scanned page");
        auto attached =
            add_attachment(env(), m_session, m_active, item, (m_root / "scan.txt").string(), "");
        ASSERT_TRUE(attached.ok());
        m_attachment = attached->id;
        // Another profile's vault and the profile list beside the active one.
        Session other;
        ActivePath other_active;
        ASSERT_TRUE(create_vault(env(), other, other_active, "kid", "kid-pw").ok());
        ASSERT_TRUE(create_profile(env(), "Kid", "member").ok());
        fs::create_directories(m_root / "out");
        spit(m_root / "out" / "target.txt", "old contents");
    }

    // Every file of the data folder and of the folder outside it, by content.
    std::map<fs::path, std::string> snapshot() const {
        std::map<fs::path, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
            if (entry.is_symlink()) {
                files[entry.path()] = "-> " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_regular_file()) {
                files[entry.path()] = slurp(entry.path());
            } else {
                files[entry.path()] = "(not a file)";
            }
        }
        return files;
    }

    std::string m_attachment;
};

TEST_F(Destinations, NoWritingCommandReplacesWhatItMustNot) {
    const fs::path outside = m_root / "out" / "target.txt";
    ASSERT_EQ(::mkfifo((m_root / "out" / "fifo").c_str(), 0600), 0);
    fs::create_symlink(outside, m_root / "out" / "link-out");
    fs::create_symlink(m_path, m_root / "out" / "link-in");
    fs::create_symlink(m_data, m_root / "out" / "data-link");

    struct Destination {
        const char* name;
        std::string path;
        const char* refusal;  // nullptr: written, through to `outside`
    };
    const std::vector<Destination> destinations = {
        {"the vault", m_path.string(), "Permission denied (os error 13)"},
        {"another profile's vault", (m_data / "profile-kid.quorvane-vault").string(),
         "Permission denied (os error 13)"},
        {"profiles.json", (m_data / "profiles.json").string(), "Permission denied (os error 13)"},
        {"a new file in the data folder", (m_data / "new.csv").string(),
         "Permission denied (os error 13)"},
        {"the vault by a folder link",
         (m_root / "out" / "data-link" / "default.quorvane-vault").string(),
         "Permission denied (os error 13)"},
        {"the vault by a relative path",
         (m_data / ".." / "com.quorvane.vault" / "default.quorvane-vault").string(),
         "Permission denied (os error 13)"},
        {"a FIFO", (m_root / "out" / "fifo").string(), "Operation not permitted (os error 1)"},
        {"a folder", (m_root / "out").string(), "Is a directory (os error 21)"},
        {"a link into the data folder", (m_root / "out" / "link-in").string(),
         "Permission denied (os error 13)"},
        {"a path with a NUL", outside.string() + std::string(1, '\0') + "x",
         "Invalid argument (os error 22)"},
        {"a link to a file outside", (m_root / "out" / "link-out").string(), nullptr},
    };
    struct Command {
        const char* name;
        std::function<qv::Result<void, qv::vault::Error>(const std::string&)> write;
    };
    const Env e = env();
    const std::vector<Command> commands = {
        {"export_plaintext",
         [&](const std::string& dest) { return export_plaintext(e, m_session, dest, "csv"); }},
        {"export_encrypted",
         [&](const std::string& dest) { return export_encrypted(e, m_session, dest); }},
        {"save_attachment",
         [&](const std::string& dest) {
             return save_attachment(e, m_session, m_attachment, dest);
         }},
    };

    for (const Command& command : commands) {
        for (const Destination& d : destinations) {
            spit(outside, "old contents");
            auto before = snapshot();
            const auto written = command.write(d.path);
            const auto after = snapshot();
            if (d.refusal != nullptr) {
                ASSERT_FALSE(written.ok()) << command.name << " to " << d.name;
                EXPECT_EQ(written.error(), d.refusal) << command.name << " to " << d.name;
                EXPECT_EQ(after, before) << command.name << " to " << d.name;
            } else {
                ASSERT_TRUE(written.ok())
                    << command.name << " to " << d.name << ": " << written.error();
                // Only the link's target changed; the link is still a link.
                EXPECT_NE(after.at(outside), "old contents") << command.name;
                before.erase(outside);
                auto rest = after;
                rest.erase(outside);
                EXPECT_EQ(rest, before) << command.name << " to " << d.name;
                EXPECT_TRUE(fs::is_symlink(m_root / "out" / "link-out"));
            }
            // Whatever happened, the vault opens with its password.
            EXPECT_TRUE(qv::crypto::Vault::open_with_password(qv::crypto::as_bytes(slurp(m_path)),
                                                              qv::crypto::as_bytes("pw"))
                            .ok())
                << command.name << " to " << d.name;
        }
    }
}

}  // namespace
