// Pushes racing each other and the desktop's own saves. Built in the thread
// tree too.
#include "sync_fixture.hpp"
#include "sync_host/push.hpp"
#include "vault/base/storage.hpp"
#include "vault/items/items.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;

class PushRace : public SyncDirTest {};

// Two phones of one vault, each adding entries of its own, pushing at the
// same moment: every entry of both arrives and the file always parses.
TEST_F(PushRace, TwoPhonesPushingAtOnceLoseNothing) {
    crypto::Vault desk = new_vault();
    put_all(desk, {"base"});
    const crypto::Bytes desk_bytes = desk.to_bytes();
    spit(vault_file(), desk_bytes);

    constexpr int kRounds = 20;
    auto phone_thread = [&](std::string prefix) {
        crypto::Vault phone = open_vault(desk_bytes);
        for (int i = 0; i < kRounds; ++i) {
            put_all(phone, {prefix + std::to_string(i)}, 5000 + static_cast<std::uint64_t>(i));
            push(phone.to_bytes());
        }
    };
    std::thread a(phone_thread, "a");
    std::thread b(phone_thread, "b");
    a.join();
    b.join();

    const crypto::VaultFile merged = stored();
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_TRUE(has_live(merged, "a" + std::to_string(i))) << i;
        EXPECT_TRUE(has_live(merged, "b" + std::to_string(i))) << i;
    }
    EXPECT_TRUE(has_live(merged, "base"));
    EXPECT_EQ(events().size(), 2u * kRounds);
}

// The page saving items, the browser bridge saving logins, a second copy of
// the program saving in a process of its own and a phone pushing its own
// new items, all at once into the default vault, for many rounds: no one's
// change is lost and the file parses at every moment.
TEST_F(PushRace, PushesPageSavesBridgeSavesAndASecondCopyLoseNothing) {
    const auto path = vault_file();
    crypto::Vault desk = new_vault();
    put_all(desk, {"base"});
    const crypto::Bytes desk_bytes = desk.to_bytes();
    spit(path, desk_bytes);
    constexpr int kRounds = 40;

    // Forked before any thread of this test starts.
    const pid_t second_copy = ::fork();
    ASSERT_NE(second_copy, -1);
    if (second_copy == 0) {
        crypto::Vault copy = open_vault(desk_bytes);
        vault::KnownVersion known;
        for (int i = 0; i < kRounds; ++i) {
            bool must_lock = false;
            const std::string name = "second " + std::to_string(i);
            const auto saved = vault::save_vault_change(
                path, copy, known, must_lock, vault::system_clock(),
                [&](crypto::Vault& v) -> Result<void, vault::Error> {
                    if (!v.put(name, crypto::as_bytes(name), 3'000'000'000'000 + i)) {
                        return fail(vault::Error::system("put"));
                    }
                    return {};
                });
            if (!saved) {
                std::_Exit(1);
            }
        }
        std::_Exit(0);
    }

    vault::ActivePath active;
    vault::set_unlocked(m_session, active, open_vault(desk_bytes), path);
    const vault::Env env(
        m_data, [] { return std::chrono::system_clock::now(); }, kCheapKdf);
    std::vector<std::string> page_ids;
    std::thread page([&] {
        for (int i = 0; i < kRounds; ++i) {
            records::ItemRecord record;
            record.kind = records::ItemKind::login;
            record.title = "page " + std::to_string(i);
            auto id = vault::save_item(env, m_session, active, std::nullopt, record);
            ASSERT_TRUE(id.ok()) << id.error();
            page_ids.push_back(*id);
        }
    });
    // As the bridge saves: under Session, an unstamped store in a locked
    // write of the active path.
    std::thread bridge([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto held = m_session.hold();
            ASSERT_TRUE(held.vault().has_value());
            const std::string name = "bridge " + std::to_string(i);
            bool must_lock = false;
            const auto saved = vault::save_vault_change(
                path, *held.vault(), held.on_disk(), must_lock, env.clock(),
                [&](crypto::Vault& v) -> Result<void, vault::Error> {
                    if (!v.put_unstamped(name, crypto::as_bytes(name))) {
                        return fail(vault::Error::system("put"));
                    }
                    return {};
                });
            ASSERT_TRUE(saved.ok()) << saved.error();
        }
    });
    std::thread phone([&] {
        crypto::Vault copy = open_vault(desk_bytes);
        for (int i = 0; i < kRounds; ++i) {
            put_all(copy, {"phone " + std::to_string(i)}, 2'000'000'000'000 + i);
            push(copy.to_bytes());
        }
    });
    std::atomic<bool> done{false};
    std::atomic<int> unparsed{0};
    std::thread reader([&] {
        while (!done) {
            if (!crypto::VaultFile::parse(slurp(path)).ok()) {
                ++unparsed;
            }
        }
    });
    page.join();
    bridge.join();
    phone.join();
    int status = -1;
    ::waitpid(second_copy, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    done = true;
    reader.join();

    EXPECT_EQ(unparsed.load(), 0);
    // Every save took in the file before it wrote, so the last one holds
    // what all of them made.
    const crypto::VaultFile on_disk = stored();
    std::vector<std::string> expected = {"base"};
    for (int i = 0; i < kRounds; ++i) {
        for (const char* who : {"bridge ", "phone ", "second "}) {
            expected.push_back(who + std::to_string(i));
        }
    }
    expected.insert(expected.end(), page_ids.begin(), page_ids.end());
    for (const auto& name : expected) {
        EXPECT_TRUE(has_live(on_disk, name)) << name;
    }
    EXPECT_EQ(on_disk.names().size(), expected.size());
}

}  // namespace
