#include "vault/base/storage.hpp"

#include "platform/files.hpp"
#include "vault/testing/support.hpp"

#include <quorvane/crypto/vault.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace qv::vault;
using qv::crypto::as_bytes;
using qv::vault::testing::DataDirTest;
using qv::vault::testing::kCheapKdf;

constexpr std::string_view kTempPrefix = ".default.quorvane-vault.tmp-";

qv::crypto::Vault vault_of(std::size_t entries) {
    auto vault = qv::crypto::Vault::create(as_bytes("pw"), kCheapKdf);
    EXPECT_TRUE(vault.ok());
    // Some megabytes, so that each save takes long enough to be cut short.
    const std::string body(1 << 20, 'x');
    for (std::size_t i = 0; i < entries; ++i) {
        EXPECT_TRUE(vault->put_unstamped("entry-" + std::to_string(i), as_bytes(body)).ok());
    }
    return std::move(vault).value();
}

// A child process that is killed and reaped on every way out of the test.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ~ChildProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Kills it now; the status it ended with.
    int kill() {
        int status = 0;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }
    bool ended_by_itself() {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        return false;
    }

private:
    pid_t m_pid;
};

class AtomicSaveTest : public DataDirTest {
protected:
    bool temp_file_present() const {
        for (const auto& entry : std::filesystem::directory_iterator(m_data)) {
            if (entry.path().filename().string().starts_with(kTempPrefix)) {
                return true;
            }
        }
        return false;
    }
};

// A writer killed in the middle of a save leaves either the vault as it was
// or the vault as it was being written: never a mixture, never a stub.
TEST_F(AtomicSaveTest, AWriterKilledMidSaveLeavesTheOldOrTheNewVault) {
    const qv::crypto::Vault old_vault = vault_of(3);
    const qv::crypto::Vault new_vault = vault_of(4);
    const auto old_bytes = old_vault.to_bytes();
    const auto new_bytes = new_vault.to_bytes();
    const auto path = m_data / "default.quorvane-vault";

    constexpr int kRounds = 12;
    int cut_mid_save = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove_all(m_data);
        std::filesystem::create_directories(m_data);
        ASSERT_TRUE(write_vault_file(path, old_vault).ok());

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The writer saves the two vaults in turn until it is killed.
            for (;;) {
                (void)write_vault_file(path, new_vault);
                (void)write_vault_file(path, old_vault);
            }
        }
        ChildProcess writer(pid);
        // Kill it the moment a save is under way.
        while (!temp_file_present()) {
            ASSERT_FALSE(writer.ended_by_itself());
        }
        const int status = writer.kill();
        ASSERT_TRUE(WIFSIGNALED(status));
        if (temp_file_present()) {
            ++cut_mid_save;
        }

        const auto bytes = qv::platform::read_regular_file(path, 1 << 30);
        ASSERT_TRUE(bytes.ok()) << "round " << round << ": " << bytes.error().text;
        ASSERT_TRUE(*bytes == old_bytes || *bytes == new_bytes)
            << "round " << round << ": " << bytes->size() << " bytes";
        EXPECT_TRUE(qv::crypto::Vault::open_with_password(*bytes, as_bytes("pw")).ok());
    }
    // The kill came during a save, not between two of them, at least once
    // (the poll sees a save begin and the kill follows at once).
    EXPECT_GT(cut_mid_save, 0);

    // A write after the leftovers of a killed writer still works.
    ASSERT_TRUE(write_vault_file(path, new_vault).ok());
    EXPECT_EQ(*qv::platform::read_regular_file(path, 1 << 30), new_bytes);
}

// What a saver killed mid-write leaves behind keeps deleted items readable:
// the next save removes it.
TEST_F(AtomicSaveTest, TheNextSaveRemovesWhatKilledSaversLeft) {
    qv::crypto::Vault vault = vault_of(4);
    const auto path = m_data / "default.quorvane-vault";
    ASSERT_TRUE(save_vault_file(path, vault).ok());

    // Killed until one kill lands mid-write (most do: the write is the
    // long part of a save).
    constexpr int kMaxKills = 12;
    for (int kill = 0; kill < kMaxKills && !temp_file_present(); ++kill) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;) {
                (void)save_vault_file(path, vault);
            }
        }
        ChildProcess saver(pid);
        while (!temp_file_present()) {
            ASSERT_FALSE(saver.ended_by_itself());
        }
        ASSERT_TRUE(WIFSIGNALED(saver.kill()));
    }
    ASSERT_TRUE(temp_file_present());
    ASSERT_TRUE(save_vault_file(path, vault).ok());
    EXPECT_FALSE(temp_file_present());
    const auto bytes = qv::platform::read_regular_file(path, 1 << 30);
    ASSERT_TRUE(bytes.ok());
    EXPECT_TRUE(qv::crypto::Vault::open_with_password(*bytes, as_bytes("pw")).ok());
}

}  // namespace
