// Pushes racing each other and the desktop's own saves. Built in the thread
// tree too.
#include "sync_host/push.hpp"
#include "sync_fixture.hpp"
#include "vault/files.hpp"
#include "vault/items.hpp"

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

// The page saving items, the browser bridge saving logins and a phone
// pushing its own new items, all at once into the open default vault, for
// many rounds: no one's change is lost and the file parses at every moment.
TEST_F(PushRace, PushesPageSavesAndBridgeSavesLoseNothing) {
    const auto path = vault_file();
    crypto::Vault desk = new_vault();
    put_all(desk, {"base"});
    const crypto::Bytes desk_bytes = desk.to_bytes();
    spit(path, desk_bytes);
    vault::ActivePath active;
    vault::set_unlocked(m_session, active, std::move(desk), path);
    const vault::Env env(
        m_data, [] { return std::chrono::system_clock::now(); }, kCheapKdf);

    constexpr int kRounds = 40;
    std::vector<std::string> page_ids;
    std::thread page([&] {
        for (int i = 0; i < kRounds; ++i) {
            records::ItemRecord record;
            record.kind = records::ItemKind::login;
            record.title = "page " + std::to_string(i);
            auto id = vault::save_item(env, m_session, active, std::nullopt, record);
            ASSERT_TRUE(id.ok());
            page_ids.push_back(*id);
        }
    });
    // As the bridge saves: under Session, an unstamped store, then the
    // whole file to the active path.
    std::thread bridge([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::lock_guard lock(m_session.mutex);
            ASSERT_TRUE(m_session.vault.has_value());
            const std::string name = "bridge " + std::to_string(i);
            ASSERT_TRUE(m_session.vault->put_unstamped(name, crypto::as_bytes(name)).ok());
            ASSERT_TRUE(vault::save_vault_file(path, *m_session.vault).ok());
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
    done = true;
    reader.join();

    EXPECT_EQ(unparsed.load(), 0);
    const crypto::VaultFile on_disk = stored();
    std::vector<std::string> expected = {"base"};
    for (int i = 0; i < kRounds; ++i) {
        expected.push_back("bridge " + std::to_string(i));
        expected.push_back("phone " + std::to_string(i));
    }
    expected.insert(expected.end(), page_ids.begin(), page_ids.end());
    for (const auto& name : expected) {
        EXPECT_TRUE(has_live(on_disk, name)) << name;
    }
    EXPECT_EQ(on_disk.names().size(), expected.size());
}

}  // namespace
