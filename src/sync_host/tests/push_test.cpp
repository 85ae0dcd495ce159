#include "sync_host/push.hpp"
#include "sync_fixture.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;

class Push : public SyncDirTest {};

TEST(CountLiveItems, LeavesOutMetadataAndAttachments) {
    crypto::Vault vault = new_vault();
    EXPECT_EQ(count_live_items(vault.container()), 0u);
    put_all(vault,
            {"__quorvane_meta__", "att:1", "att:", "at", "ATT:x", "item", "__quorvane_meta_"});
    EXPECT_EQ(count_live_items(vault.container()), 4u);
}

// Every push that is not the desktop's own vault: adopted by a desktop
// without items, refused by one with items, whether or not it is unlocked.
TEST_F(Push, ForeignVaultOutcomes) {
    enum class Desk { None, Garbage, MetaAndAttachmentsOnly, Items };
    struct Case {
        const char* what;
        Desk desk;
        bool unlocked;
        std::vector<std::string> pushed_items;
        bool adopted;
    };
    const Case cases[] = {
        {"no file, push with an item", Desk::None, false, {"x"}, true},
        {"no file, push without items", Desk::None, false, {"__quorvane_meta__", "att:1"}, false},
        {"unparseable file", Desk::Garbage, false, {"x"}, true},
        {"only metadata and attachments", Desk::MetaAndAttachmentsOnly, true, {"x"}, true},
        {"items, locked", Desk::Items, false, {"x"}, false},
        {"items, unlocked", Desk::Items, true, {"x"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_data);
        std::filesystem::create_directories(m_data);
        m_events.clear();
        m_session.hold().vault().reset();

        crypto::Bytes desk_bytes;
        if (c.desk == Desk::Garbage) {
            desk_bytes = {'n', 'o', 't', ' ', 'a', ' ', 'v', 'a', 'u', 'l', 't'};
        } else if (c.desk != Desk::None) {
            crypto::Vault desk = new_vault();
            put_all(desk, c.desk == Desk::Items
                              ? std::vector<std::string>{"mine"}
                              : std::vector<std::string>{"__quorvane_meta__", "att:a"});
            desk_bytes = desk.to_bytes();
            if (c.unlocked) {
                m_session.hold().vault() = std::move(desk);
            }
        }
        if (c.desk != Desk::None) {
            spit(vault_file(), desk_bytes);
        }
        crypto::Vault phone = new_vault("phone");
        put_all(phone, c.pushed_items);
        const crypto::Bytes pushed = phone.to_bytes();

        push(pushed);

        if (c.adopted) {
            EXPECT_EQ(slurp(vault_file()), pushed);
            EXPECT_EQ(mode_of(vault_file()), 0600u);
            EXPECT_FALSE(m_session.hold().vault().has_value());
            EXPECT_EQ(events(), std::vector<std::string>{"vault-adopted"});
            EXPECT_NE(log_text().find("[SYNC]  adopted the phone's vault (1 items) \xE2\x80\x94 "
                                      "this desktop was empty; unlock with your phone's master "
                                      "password\n"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(events().empty());
            EXPECT_EQ(m_session.hold().vault().has_value(), c.unlocked);
            EXPECT_NE(log_text().find("[SYNC]  ignored a push from a DIFFERENT vault \xE2\x80\x94 "
                                      "this desktop already has its own data (won't overwrite "
                                      "it)\n"),
                      std::string::npos);
            if (c.desk == Desk::None) {
                EXPECT_FALSE(std::filesystem::exists(vault_file()));
            } else {
                EXPECT_EQ(slurp(vault_file()), desk_bytes);
            }
        }
        // The backup holds whatever file there was before, also one that
        // did not parse; without a file no backup appears.
        if (c.desk == Desk::None) {
            EXPECT_FALSE(std::filesystem::exists(backup()));
        } else {
            EXPECT_EQ(slurp(backup()), desk_bytes);
            EXPECT_EQ(mode_of(backup()), 0600u);
        }
    }
}

TEST_F(Push, BytesThatAreNoVaultChangeNothingButTheBackup) {
    crypto::Vault desk = new_vault();
    put_all(desk, {"a"});
    const crypto::Bytes before = desk.to_bytes();
    m_session.hold().vault() = std::move(desk);
    spit(vault_file(), before);

    std::mt19937 random(7);
    crypto::Bytes noise(1000);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random());
    }
    crypto::Bytes cut = before;
    cut.resize(cut.size() - 3);
    const std::vector<crypto::Bytes> pushes = {{}, {0x01}, noise, cut};
    for (const auto& pushed : pushes) {
        std::filesystem::remove(backup());
        push(pushed);
        EXPECT_EQ(slurp(vault_file()), before);
        EXPECT_EQ(slurp(backup()), before) << "the backup is taken before the push is read";
        EXPECT_NE(log_text().find("[SYNC]  ignored a push that is not a vault file (" +
                                  std::to_string(pushed.size()) + " bytes)\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(m_session.hold().vault().has_value());
}

TEST_F(Push, UnlockedVaultTakesThePushAndANewerTombstoneWins) {
    crypto::Vault desk = new_vault();
    put_all(desk, {"x", "y"}, 1000);
    const crypto::Bytes desk_bytes = desk.to_bytes();
    spit(vault_file(), desk_bytes);
    m_session.hold().vault() = std::move(desk);

    // The phone deleted x after the desktop's last change and added z.
    crypto::Vault phone = open_vault(desk_bytes);
    phone.container().tombstone("x", 2000);
    put_all(phone, {"z"}, 1500);
    // An older deletion of y on the phone loses against the desktop's y (made
    // on a copy without y, so that it keeps the stamp the phone gave it).
    phone.container().remove("y");
    phone.container().tombstone("y", 999);
    push(phone.to_bytes());

    ASSERT_TRUE(m_session.hold().vault().has_value());
    const crypto::Vault& open = *m_session.hold().vault();
    EXPECT_FALSE(open.get("x").ok());
    EXPECT_TRUE(open.get("y").ok());
    ASSERT_TRUE(open.get("z").ok());
    const crypto::VaultFile on_disk = stored();
    EXPECT_EQ(on_disk.to_bytes(), open.to_bytes()) << "the file holds the merged open vault";
    EXPECT_FALSE(has_live(on_disk, "x"));
    EXPECT_EQ(events(), std::vector<std::string>{"vault-synced"});
    EXPECT_NE(log_text().find("[SYNC]  applied phone changes to the open vault (merged)\n"),
              std::string::npos);
}

// Locked, or with another profile's vault open: the push is merged into the
// file without a key. The file keeps its own header, so a push that carries
// the same identity but other wrapped keys (another password, or bytes an
// attacker made up) cannot take the vault over or roll it back.
TEST_F(Push, LockedDesktopMergesIntoTheFileAndKeepsItsHeader) {
    for (const bool other_profile_open : {false, true}) {
        SCOPED_TRACE(other_profile_open ? "another profile open" : "locked");
        m_events.clear();
        crypto::Vault desk = new_vault();
        put_all(desk, {"x"}, 1000);
        const crypto::Bytes desk_bytes = desk.to_bytes();
        spit(vault_file(), desk_bytes);
        crypto::Bytes other_bytes;
        if (other_profile_open) {
            crypto::Vault other = new_vault("other");
            put_all(other, {"o"});
            other_bytes = other.to_bytes();
            m_session.hold().vault() = std::move(other);
        } else {
            m_session.hold().vault().reset();
        }

        crypto::Vault phone = open_vault(desk_bytes);
        put_all(phone, {"new"}, 3000);
        ASSERT_TRUE(phone.set_password(crypto::as_bytes("forged"), kCheapKdf).ok());
        push(phone.to_bytes());

        const crypto::Bytes after = slurp(vault_file());
        const std::size_t header = 241;  // up to and including the entry count
        ASSERT_GT(after.size(), header);
        EXPECT_TRUE(std::equal(desk_bytes.begin(), desk_bytes.begin() + header - 4, after.begin()))
            << "the desktop's header bytes stay";
        crypto::Vault reopened = open_vault(after, "pw");
        EXPECT_TRUE(reopened.get("new").ok());
        EXPECT_TRUE(reopened.get("x").ok());
        EXPECT_FALSE(crypto::Vault::open_with_password(after, crypto::as_bytes("forged")).ok());
        EXPECT_EQ(events(), std::vector<std::string>{"vault-synced"});
        EXPECT_NE(log_text().find("[SYNC]  saved phone's synced vault to disk (desktop locked)\n"),
                  std::string::npos);
        if (other_profile_open) {
            ASSERT_TRUE(m_session.hold().vault().has_value());
            EXPECT_EQ(m_session.hold().vault()->to_bytes(), other_bytes)
                << "the other vault is untouched";
        }
    }
}

TEST_F(Push, BackupsKeepFourOlderGenerationsAndRotateOnlyOnChange) {
    crypto::Vault desk = new_vault();
    put_all(desk, {"v0"});
    spit(vault_file(), desk.to_bytes());

    std::vector<crypto::Bytes> files = {slurp(vault_file())};
    for (int round = 1; round <= 6; ++round) {
        crypto::Vault phone = open_vault(slurp(vault_file()));
        put_all(phone, {"v" + std::to_string(round)}, 1000 + static_cast<std::uint64_t>(round));
        push(phone.to_bytes());
        files.push_back(slurp(vault_file()));
    }
    // After six pushes: .bak is the file before the sixth, .bak.N the one N
    // pushes before that; the first two fell off.
    for (int generation = 0; generation <= kOlderBackups; ++generation) {
        SCOPED_TRACE(generation);
        const auto path = backup(generation);
        EXPECT_EQ(slurp(path), files[static_cast<std::size_t>(5 - generation)]);
        EXPECT_TRUE(crypto::VaultFile::parse(slurp(path)).ok());
        EXPECT_EQ(mode_of(path), 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(backup(kOlderBackups + 1)));

    // A push that changes nothing refreshes .bak to the file and then leaves
    // the generations where they are.
    const crypto::Bytes current = slurp(vault_file());
    push(current);
    push(current);
    EXPECT_EQ(slurp(backup()), current);
    EXPECT_EQ(slurp(backup(1)), files[5]);
    EXPECT_EQ(slurp(backup(2)), files[4]);
}

TEST_F(Push, NoDataFolderDoesNothing) {
    crypto::Vault phone = new_vault();
    put_all(phone, {"x"});
    apply_phone_push(std::nullopt, m_app, phone.to_bytes());
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_data));
}

// A push killed at any moment of its write leaves a vault file that parses:
// the old one or the merged one, never a torn one.
TEST_F(Push, KilledDuringAPushWriteTheFileStillParses) {
    crypto::Vault desk = new_vault();
    // Large enough that a write takes a while.
    const std::string filler(4096, 'f');
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(desk.put("item" + std::to_string(i), crypto::as_bytes(filler), 1).ok());
    }
    const crypto::Bytes desk_bytes = desk.to_bytes();
    spit(vault_file(), desk_bytes);
    crypto::Vault phone = open_vault(desk_bytes);

    std::mt19937 random(11);
    for (int round = 0; round < 8; ++round) {
        put_all(phone, {"p" + std::to_string(round)}, 9000 + static_cast<std::uint64_t>(round));
        const crypto::Bytes pushed = phone.to_bytes();
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            for (;;) {
                apply_phone_push(m_data, m_app, pushed);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(crypto::VaultFile::parse(slurp(vault_file())).ok()) << "round " << round;
    }
    // What the kills left half written (whole copies of the vault among
    // them) is gone after the next push.
    push(phone.to_bytes());
    for (const auto& entry : std::filesystem::directory_iterator(m_data)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path().filename();
    }
}

}  // namespace
