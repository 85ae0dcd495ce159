// Command bodies racing on Session and ActivePath from several threads, the
// way the command thread, the browser bridge and a reader meet in the
// program. Built and run under ThreadSanitizer in the thread tree.
#include "vault/access/lifecycle.hpp"
#include "vault/access/recovery.hpp"
#include "vault/base/session.hpp"
#include "vault/base/storage.hpp"
#include "vault/items/items.hpp"

#include "vault/testing/oracles.hpp"
#include "vault/testing/support.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace {

using namespace qv::vault;
using qv::vault::testing::DataDirTest;

class SessionRaceTest : public DataDirTest {};

TEST_F(SessionRaceTest, AHolderOfTheSessionNeverSeesOneProfilesVaultWithAnothersPath) {
    Session session;
    ActivePath active;
    const Env e = env();

    // Two profiles with a vault each, told apart by their identity key.
    std::map<std::filesystem::path, qv::crypto::PublicKey> identity_of;
    for (const std::string profile : {"alice", "bob"}) {
        ASSERT_TRUE(create_vault(e, session, active, profile, "pw-" + profile).ok());
        auto held = session.hold();
        identity_of[*active_vault_path(active)] = held.vault()->container().identity_public();
    }
    lock_vault(session, active);

    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::atomic<int> seen_unlocked{0};

    // The command thread: unlock one profile, then the other, new recovery
    // keys, locks, and a third profile made and reset each round.
    std::thread commands([&] {
        for (int round = 0; round < 25; ++round) {
            EXPECT_TRUE(unlock_vault(e, session, active, "alice", "pw-alice").ok());
            EXPECT_TRUE(regenerate_recovery_key(e, session, active).ok());
            EXPECT_TRUE(unlock_vault(e, session, active, "bob", "pw-bob").ok());
            if (round % 4 == 0) {
                lock_vault(session, active);
            }
            EXPECT_TRUE(create_vault(e, session, active, "carol", "pw").ok());
            EXPECT_TRUE(reset_vault(e, session, active, "carol").ok());
        }
        done = true;
    });

    // The bridge's save: hold Session, copy the path inside it, write.
    std::thread saver([&] {
        while (!done) {
            (void)regenerate_recovery_key(e, session, active);
            std::this_thread::yield();
        }
    });

    // The reader: hold Session and copy ActivePath, and check the pair.
    std::thread reader([&] {
        while (!done) {
            auto held = session.hold();
            if (!held.vault()) {
                continue;
            }
            ++seen_unlocked;
            const auto path = active_vault_path(active);
            if (!path) {
                ++mismatches;
                continue;
            }
            const auto known = identity_of.find(*path);
            const auto& identity = held.vault()->container().identity_public();
            const bool matches = known != identity_of.end()
                                     ? known->second == identity
                                     : identity != identity_of.begin()->second &&
                                           identity != std::next(identity_of.begin())->second;
            if (!matches) {
                ++mismatches;
            }
        }
    });

    commands.join();
    saver.join();
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(seen_unlocked.load(), 0);

    // Every save went to its own vault's file.
    lock_vault(session, active);
    for (const std::string profile : {"alice", "bob"}) {
        ASSERT_TRUE(unlock_vault(e, session, active, profile, "pw-" + profile).ok());
        auto held = session.hold();
        EXPECT_EQ(held.vault()->container().identity_public(),
                  identity_of[*active_vault_path(active)]);
    }
}

// Two sessions on one file in two threads, as two copies of the program
// would be: the lock beside the file puts their saves in turn, and each
// takes in what the other saved.
TEST_F(SessionRaceTest, TwoSessionsSavingIntoOneFileKeepEveryItem) {
    const Env e = env();
    Session first;
    ActivePath first_active;
    ASSERT_TRUE(create_vault(e, first, first_active, std::nullopt, "pw").ok());
    Session second;
    ActivePath second_active;
    ASSERT_TRUE(unlock_vault(e, second, second_active, std::nullopt, "pw").ok());

    constexpr int kSaves = 60;
    const auto saver = [&](Session& session, ActivePath& active, const std::string& prefix) {
        for (int i = 0; i < kSaves; ++i) {
            qv::records::ItemRecord record;
            record.kind = qv::records::ItemKind::note;
            record.title = prefix + std::to_string(i);
            EXPECT_TRUE(save_item(e, session, active, std::nullopt, record).ok());
        }
    };
    std::thread one(saver, std::ref(first), std::ref(first_active), "first-");
    std::thread two(saver, std::ref(second), std::ref(second_active), "second-");
    one.join();
    two.join();

    Session reader;
    ActivePath reader_active;
    ASSERT_TRUE(unlock_vault(e, reader, reader_active, std::nullopt, "pw").ok());
    const auto items = list_items(reader);
    ASSERT_TRUE(items.ok());
    EXPECT_EQ(items->size(), 2u * kSaves);
}

// A vault large enough that its entries are read while the key is derived
// on a thread of its own, unlocked again and again while another thread
// asks for the listing.
TEST_F(SessionRaceTest, ALargeVaultUnlocksWhileAnotherThreadLists) {
    Session session;
    ActivePath active;
    const Env e = env();
    auto made =
        qv::crypto::Vault::create(qv::crypto::as_bytes("pw"), qv::vault::testing::kCheapKdf);
    ASSERT_TRUE(made.ok());
    const std::string plaintext(400, 'p');
    for (int i = 0; i < 3'000; ++i) {
        ASSERT_TRUE(
            made->put("item-" + std::to_string(i), qv::crypto::as_bytes(plaintext), 1).ok());
    }
    std::filesystem::create_directories(m_data);
    ASSERT_TRUE(save_vault_file(m_data / "default.quorvane-vault", *made).ok());

    std::atomic<bool> done{false};
    std::thread lister([&] {
        while (!done) {
            for (const CachedAnswer which :
                 {CachedAnswer::list, CachedAnswer::audit, CachedAnswer::duplicates}) {
                std::string out;
                (void)write_answer(session, which, out);
            }
        }
    });
    for (int round = 0; round < 4; ++round) {
        const auto unlocked = unlock_vault(e, session, active, std::nullopt, "pw");
        if (!unlocked.ok()) {
            ADD_FAILURE() << unlocked.error();
            break;  // the lister is still to be joined
        }
        EXPECT_EQ(unlocked->item_count, 3'000u);
    }
    done = true;
    lister.join();
}

// The listing an unlock has made aside, with a save and a lock meeting it
// on other threads: what list_items answers next is the vault as it then
// stands, walked afresh; and the session may go while a listing still runs.
TEST_F(SessionRaceTest, AListingMadeAsideAnswersTheVaultAsItStandsAfterwards) {
    const Env e = env();
    auto session = std::make_unique<Session>();
    ActivePath active;
    ASSERT_TRUE(create_vault(e, *session, active, std::nullopt, "pw").ok());
    for (int i = 0; i < 300; ++i) {
        qv::records::ItemRecord record;
        record.title = "Item " + std::to_string(i);
        ASSERT_TRUE(save_item(e, *session, active, std::nullopt, record).ok());
    }
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(unlock_vault(e, *session, active, std::nullopt, "pw").ok());
        prefetch_list(*session);
        const bool locks = round % 3 == 2;
        const std::string title = "Saved aside " + std::to_string(round);
        std::thread bridge([&] {
            qv::records::ItemRecord record;
            record.title = title;
            // Refused only when the lock came first.
            const bool saved = save_item(e, *session, active, std::nullopt, record).ok();
            EXPECT_TRUE(saved || locks) << round;
        });
        if (locks) {
            lock_vault(*session, active);
        }
        bridge.join();
        std::string kept;
        const auto written = write_answer(*session, CachedAnswer::list, kept);
        const auto walked = list_items(*session);
        ASSERT_EQ(written.ok(), walked.ok()) << round;
        EXPECT_EQ(walked.ok(), !locks) << round;
        if (walked) {
            EXPECT_EQ(kept, qv::records::item_summaries_to_json(*walked)) << round;
            EXPECT_TRUE(std::any_of(walked->begin(), walked->end(), [&](const auto& item) {
                return item.title == title;
            })) << round;
        }
    }
    ASSERT_TRUE(unlock_vault(e, *session, active, std::nullopt, "pw").ok());
    prefetch_list(*session);
    session.reset();
}

}  // namespace
