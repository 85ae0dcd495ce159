// Two copies of the program on one vault file: the second copy's saves
// take in what the first saved, whether the copies are two sessions of one
// process or two processes.
#include "vault_fixture.hpp"

#include "vault/access/lifecycle.hpp"
#include "vault/access/profiles.hpp"
#include "vault/access/recovery.hpp"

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
        EXPECT_TRUE(id.ok()) << title << ": " << (id.ok() ? "" : id.error());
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
    const auto kit = regenerate_recovery_key(m_b.session, m_b.active);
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
