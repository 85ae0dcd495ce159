// Two copies of the program on one vault file: the second copy's saves
// take in what the first saved, whether the copies are two sessions of one
// process or two processes.
#include "vault/testing/vault_fixture.hpp"

#include "vault/access/lifecycle.hpp"
#include "vault/access/profiles.hpp"
#include "vault/access/recovery.hpp"

#include "platform/testing/version_seam.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using namespace qv::vault;
using namespace qv::vault::testing;
namespace fs = std::filesystem;

class TwoCopies : public DataDirTest {
protected:
    // One copy of the program: its own session on the default profile.
    struct Copy {
        Session session;
        ActivePath active;
    };

    void SetUp() override {
        DataDirTest::SetUp();
        auto created = create_vault(env(), m_a.session, m_a.active, std::nullopt, "pw");
        ASSERT_TRUE(created.ok());
        m_recovery_key = created->recovery_key;
        ASSERT_TRUE(unlock_vault(env(), m_b.session, m_b.active, std::nullopt, "pw").ok());
    }

    std::string save(Copy& copy, const std::string& title) {
        auto id = save_item(env(), copy.session, copy.active, std::nullopt, login(title));
        EXPECT_TRUE(id.ok()) << title << ": " << (id.ok() ? "" : said(id.error()));
        return id.ok() ? *id : std::string();
    }

    std::set<std::string> titles(Copy& copy) {
        std::set<std::string> out;
        const auto items = list_items(copy.session);
        EXPECT_TRUE(items.ok());
        if (items.ok()) {
            for (const auto& item : *items) {
                out.insert(item.title);
            }
        }
        return out;
    }

    // What a third copy finds on disk.
    std::set<std::string> titles_on_disk() {
        Copy reader;
        EXPECT_TRUE(unlock_vault(env(), reader.session, reader.active, std::nullopt, "pw").ok());
        return titles(reader);
    }

    // A new vault in place of the one there, open in both copies.
    void start_again() {
        ASSERT_TRUE(reset_vault(env(), m_a.session, m_a.active, std::nullopt).ok());
        ASSERT_TRUE(create_vault(env(), m_a.session, m_a.active, std::nullopt, "pw").ok());
        ASSERT_TRUE(unlock_vault(env(), m_b.session, m_b.active, std::nullopt, "pw").ok());
    }

    std::string title_in(Copy& copy, const std::string& id) {
        const auto item = get_item(copy.session, id);
        EXPECT_TRUE(item.ok()) << id;
        return item.ok() ? item->title : std::string();
    }

    fs::path vault_file() const { return m_data / "default.quorvane-vault"; }

    Copy m_a;
    Copy m_b;
    std::string m_recovery_key;
};

TEST_F(TwoCopies, NeitherCopyLosesTheOthersChanges) {
    const std::string shared = save(m_a, "Shared");
    save(m_b, "From B");
    save(m_a, "From A");
    ASSERT_TRUE(delete_item(env(), m_b.session, m_b.active, shared).ok());
    save(m_a, "A again");
    const std::set<std::string> expected = {"From A", "From B", "A again"};
    EXPECT_EQ(titles_on_disk(), expected);
    EXPECT_EQ(titles(m_a), expected);
}

TEST_F(TwoCopies, APasswordOrKitChangedByOneCopyIsKeptByTheOthersSaves) {
    // B sets a new password with the recovery key; A then saves an item.
    Copy reset;
    ASSERT_TRUE(reset_with_recovery(env(), reset.session, reset.active, std::nullopt,
                                    m_recovery_key, "new password")
                    .ok());
    save(m_a, "After the reset");
    Copy opened;
    ASSERT_TRUE(
        unlock_vault(env(), opened.session, opened.active, std::nullopt, "new password").ok());
    EXPECT_EQ(titles(opened), std::set<std::string>{"After the reset"});

    // A new kit made by B survives A's next save.
    const auto kit = regenerate_recovery_key(env(), m_b.session, m_b.active);
    ASSERT_TRUE(kit.ok());
    save(m_a, "After the new kit");
    EXPECT_TRUE(*check_recovery_key(env(), std::nullopt, *kit));
    EXPECT_FALSE(*check_recovery_key(env(), std::nullopt, m_recovery_key));
}

TEST_F(TwoCopies, ACopyWhoseFileNowHoldsAnotherVaultLocksInsteadOfOverwritingIt) {
    // A resets the vault and makes a new one in its place.
    ASSERT_TRUE(reset_vault(env(), m_a.session, m_a.active, std::nullopt).ok());
    ASSERT_TRUE(create_vault(env(), m_a.session, m_a.active, std::nullopt, "other").ok());
    const std::string before = slurp(vault_file());

    const auto saved = save_item(env(), m_b.session, m_b.active, std::nullopt, login("Lost?"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Vault is locked.");
    EXPECT_FALSE(is_unlocked(m_b.session));
    EXPECT_EQ(slurp(vault_file()), before);
    EXPECT_EQ(save_item(env(), m_b.session, m_b.active, std::nullopt, login("Again")).error(),
              "Vault is locked.");
}

TEST_F(TwoCopies, ACopyWhoseFileWasRemovedWritesItBackWithEverythingItHeld) {
    // The open vault is the one copy left of what the file held: writing it
    // back loses nothing, where locking would lose it and the change saved.
    const std::vector<std::pair<const char*, std::function<void()>>> removals = {
        {"removed by hand", [&] { fs::remove(vault_file()); }},
        {"reset in another copy",
         [&] {
             Copy other;
             ASSERT_TRUE(reset_vault(env(), other.session, other.active, std::nullopt).ok());
         }},
    };
    for (const auto& [what, remove] : removals) {
        SCOPED_TRACE(what);
        start_again();
        const std::string tag = std::string(", ") + what;
        save(m_a, "A before" + tag);
        save(m_b, "B before" + tag);
        remove();
        ASSERT_FALSE(fs::exists(vault_file()));

        save(m_b, "B after" + tag);
        EXPECT_TRUE(is_unlocked(m_b.session));
        EXPECT_EQ(titles_on_disk(),
                  (std::set<std::string>{"A before" + tag, "B before" + tag, "B after" + tag}));
    }
}

TEST_F(TwoCopies, TwoSavesOfOneItemInOneMillisecondKeepTheirOrder) {
    // The test clock stands still: every save here is of the same
    // millisecond, and the other copy holds the first value when the second
    // is saved.
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const std::string id = save(m_a, "a");
        save(m_b, "B, round " + std::to_string(round));
        ASSERT_TRUE(save_item(env(), m_a.session, m_a.active, id, login("b")).ok());
        save(m_b, "B again, round " + std::to_string(round));
        EXPECT_EQ(title_in(m_b, id), "b");
        save(m_a, "A, round " + std::to_string(round));
        EXPECT_EQ(title_in(m_a, id), "b");
    }
}

TEST_F(TwoCopies, AFileReplacedWithinOneTickOfACoarseClockIsNotTakenForTheKnownOne) {
    // Every version of the file looks alike, as when the other copy's quick
    // saves leave a file with the inode number, size and times of the one
    // this copy wrote: only what the file holds tells them apart.
    const qv::platform::testing::AlikeVersions alike;
    struct Case {
        const char* what;
        std::function<std::set<std::string>()> run;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"a save after the other copy's",
         [&] {
             save(m_a, "A first");
             save(m_b, "B between");
             save(m_a, "A after");
             return titles_on_disk();
         },
         {"A first", "B between", "A after"}},
        {"an unlock while the other copy saves",
         [&] {
             bool saved = false;
             const OpenStored open =
                 [&](qv::crypto::Bytes&& bytes) -> qv::Result<qv::crypto::Vault, qv::vault::Error> {
                 if (!saved) {
                     saved = true;  // during the key derivation
                     save(m_b, "B during the unlock");
                 }
                 auto vault = qv::crypto::Vault::open_with_password(std::move(bytes),
                                                                    qv::crypto::as_bytes("pw"));
                 if (!vault) {
                     return qv::fail(qv::vault::ErrorKind::WrongPassword);
                 }
                 return std::move(vault).value();
             };
             Copy c;
             EXPECT_TRUE(unlock_current_file(env(), c.session, c.active, std::nullopt, open).ok());
             return titles(c);
         },
         {"B during the unlock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_again();
        EXPECT_EQ(c.run(), c.expected);
    }
}

// Runs `body` in a child process; its exit status (0 when every step held).
pid_t in_child(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body() ? 0 : 1);
    }
    return pid;
}

bool exited_cleanly(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST_F(TwoCopies, TwoProcessesSavingAtOnceKeepEveryItem) {
    constexpr int kSaves = 300;
    const Env e = env();
    std::vector<pid_t> children;
    for (const char* prefix : {"first", "second"}) {
        children.push_back(in_child([&, prefix] {
            Session session;
            ActivePath active;
            if (!unlock_vault(e, session, active, std::nullopt, "pw").ok()) {
                return false;
            }
            for (int i = 0; i < kSaves; ++i) {
                const std::string title = std::string(prefix) + "-" + std::to_string(i);
                if (!save_item(e, session, active, std::nullopt, login(title)).ok()) {
                    return false;
                }
            }
            return true;
        }));
    }
    for (const pid_t child : children) {
        EXPECT_TRUE(exited_cleanly(child));
    }
    EXPECT_EQ(titles_on_disk().size(), 2u * kSaves);
}

TEST_F(TwoCopies, OfTwoCreationsAtOnceExactlyOneSucceeds) {
    const Env e = env();
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        const std::string profile = "race-" + std::to_string(round);
        int go[2];
        int answers[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(answers), 0);
        std::vector<pid_t> children;
        for (int child = 0; child < 2; ++child) {
            children.push_back(in_child([&] {
                char start = 0;
                if (::read(go[0], &start, 1) != 1) {
                    return false;
                }
                Session session;
                ActivePath active;
                const auto created = create_vault(e, session, active, profile, "pw");
                const char answer = created.ok() ? 'k'
                                    : created.error() == "A vault already exists on this device."
                                        ? 'e'
                                        : '?';
                return ::write(answers[1], &answer, 1) == 1;
            }));
        }
        ASSERT_EQ(::write(go[1], "gg", 2), 2);
        for (const pid_t child : children) {
            EXPECT_TRUE(exited_cleanly(child));
        }
        char got[2] = {};
        ASSERT_EQ(::read(answers[0], got, 2), 2);
        for (int fd : {go[0], go[1], answers[0], answers[1]}) {
            ::close(fd);
        }
        std::string sorted(got, 2);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, "ek") << "round " << round;
    }
}

}  // namespace
