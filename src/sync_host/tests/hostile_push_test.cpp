// Pushes that a faulty or hostile phone makes, through the real local-network
// server: none may hide the vault's items from the user, and none may leave
// the user without a copy of what the vault held before it.
#include "fake_phone.hpp"
#include "sync_fixture.hpp"
#include "sync_host/backups.hpp"
#include "sync_host/lan/server.hpp"
#include "sync_host/sync_host.hpp"
#include "vault/items/audit.hpp"
#include "vault/testing/vault_fixture.hpp"

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The titles list_items shows, sorted.
std::vector<std::string> titles_of(vault::Session& session) {
    const auto listed = vault::list_items(session);
    EXPECT_TRUE(listed.ok()) << listed.error();
    std::vector<std::string> titles;
    if (listed) {
        for (const auto& summary : *listed) {
            titles.push_back(summary.title);
        }
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

// The ids of the live items of a vault file, sorted.
std::vector<std::string> live_items(const Bytes& file) {
    std::vector<std::string> names;
    if (auto parsed = crypto::VaultFile::parse(file); parsed) {
        for (const std::string_view name : parsed->names()) {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The names of the files in the folder, sorted.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class HostilePush : public SyncDirTest {
protected:
    void SetUp() override {
        SyncDirTest::SetUp();
        m_pair.set_data_dir(m_data);
        const std::lock_guard lock(m_pair.devices->mutex);
        m_pair.devices->value.push_back(
            records::Device{"id-phone", "Phone", hex_encode(m_token), "", "active", 1, 0});
    }
    void TearDown() override {
        if (m_server) {
            m_server->stop();
            m_thread.join();
        }
        SyncDirTest::TearDown();
    }
    void start() {
        LanLimits limits;
        limits.hello = std::chrono::seconds(5);
        limits.read = std::chrono::seconds(5);
        limits.send_idle = std::chrono::seconds(5);
        m_server = LanServer::bind(0, m_app, m_pair, limits);
        ASSERT_NE(m_server, nullptr);
        m_thread = std::thread([this] { m_server->run(); });
    }

    // A phone's sync: takes the served file, makes its change to a copy of
    // it and pushes that back; waits until the push has been applied.
    void sync_from_phone(const std::function<void(crypto::Vault&)>& change) {
        FakePhone phone(m_server->port());
        auto served = phone.take_vault(m_token);
        ASSERT_TRUE(served.has_value());
        crypto::Vault copy = open_vault(*served);
        change(copy);
        const Bytes pushed = copy.to_bytes();
        const std::size_t events_before = events().size();
        ASSERT_TRUE(phone.send(concat({{kPushFollows}, be64(pushed.size()), pushed})));
        EXPECT_TRUE(phone.closed_by_desktop());
        for (int i = 0; i < 400 && events().size() == events_before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_GT(events().size(), events_before) << log_text();
    }

    // The desktop's vault with logins of these titles (ids "id-<title>"),
    // written as the default vault file; the open vault when `unlocked`.
    void seed(const std::vector<std::string>& titles, bool unlocked) {
        crypto::Vault desk = new_vault();
        for (const std::string& title : titles) {
            ASSERT_TRUE(
                vault::store_item(desk, "id-" + title, vault::testing::login(title), 1000).ok());
        }
        spit(vault_file(), desk.to_bytes());
        if (unlocked) {
            unlock();
        }
    }
    // Opens the vault file into the session, as an unlock does.
    void unlock() {
        vault::set_unlocked(m_session, m_active, open_vault(slurp(vault_file())), vault_file());
    }

    // The daily copies in the folder, oldest first.
    std::vector<fs::path> daily_backups() const {
        std::vector<fs::path> found;
        for (const std::string& name : files_in(m_data)) {
            if (name.starts_with(std::string(kBackupFileName) + ".20")) {
                found.push_back(m_data / name);
            }
        }
        return found;
    }

    vault::ActivePath m_active;
    vault::testing::TestClock m_clock;
    PairState m_pair;
    PairingToken m_token = token_of(7);
    std::unique_ptr<LanServer> m_server;
    std::thread m_thread;
};

// Entries of another vault's key: they do not decrypt under this one.
void put_undecryptable(crypto::Vault& copy, const std::vector<std::string>& ids,
                       std::uint64_t stamp) {
    crypto::Vault stranger = new_vault("stranger");
    for (const std::string& id : ids) {
        ASSERT_TRUE(vault::store_item(stranger, id, vault::testing::login("forged"), stamp).ok());
    }
    copy.container().merge(stranger.container());
}

// An entry that does not open, pushed as a new item and over an existing
// one, while the desktop is unlocked and while it is locked: the listing
// always shows every readable item, an unreadable one is listed under its
// failure and the user can delete it, and the day's backup keeps the item
// as it was.
TEST_F(HostilePush, EntriesThatDoNotOpenHideNothing) {
    struct Case {
        const char* what;
        bool unlocked;
        // Shown once the push is in and the vault is open.
        std::vector<std::string> listed;
        std::size_t kept_out_lines;
    };
    const Case cases[] = {
        {"unlocked: kept out of the merge", true, {"Alpha", "Bravo", "From the phone"}, 1},
        {"locked: merged as is, listed under its failure",
         false,
         {"Bravo", "Could not read an item.", "Could not read an item.", "From the phone"},
         0},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& old : daily_backups()) {
            fs::remove(old);
        }
        m_session.hold().vault().reset();
        const std::size_t lines_before = lines_of(log_text()).size();
        seed({"Alpha", "Bravo"}, c.unlocked);

        sync_from_phone([](crypto::Vault& copy) {
            ASSERT_TRUE(
                vault::store_item(copy, "id-phone", vault::testing::login("From the phone"), 2000)
                    .ok());
            put_undecryptable(copy, {"id-Alpha", "id-new"}, 3000);
        });
        const std::vector<std::string> log = lines_of(log_text());
        const std::size_t kept_out =
            std::count_if(log.begin() + static_cast<std::ptrdiff_t>(lines_before), log.end(),
                          [](const std::string& line) {
                              return line.ends_with(
                                  "[SYNC]  kept out 2 entries of the push that do not open with "
                                  "this vault's key");
                          });
        EXPECT_EQ(kept_out, c.kept_out_lines) << log_text();

        if (!c.unlocked) {
            unlock();
        }
        EXPECT_EQ(titles_of(m_session), c.listed);
        EXPECT_TRUE(vault::audit_passwords(m_session).ok()) << "the audit answers";

        // The user deletes what could not be read; everything else stays.
        const auto listed = vault::list_items(m_session);
        ASSERT_TRUE(listed.ok());
        for (const auto& summary : *listed) {
            if (summary.title == "Could not read an item.") {
                EXPECT_TRUE(vault::delete_item(vault::Env(m_data, m_clock.clock()), m_session,
                                               m_active, summary.id)
                                .ok());
            }
        }
        const auto remaining = titles_of(m_session);
        EXPECT_EQ(std::count(remaining.begin(), remaining.end(), "Could not read an item."), 0);
        EXPECT_EQ(remaining.back(), "From the phone");

        const auto daily = daily_backups();
        ASSERT_EQ(daily.size(), 1u);
        crypto::Vault before = open_vault(slurp(daily[0]));
        const auto alpha = vault::read_item(before, "id-Alpha");
        ASSERT_TRUE(alpha.ok());
        EXPECT_EQ(alpha->title, "Alpha");
        EXPECT_EQ(mode_of(daily[0]), 0600u);
    }
}

// A phone that sends tombstones for every item and then pushes five more
// times: the generations of the last pushes all hold the emptied vault by
// then, and the day's copy still holds every item.
TEST_F(HostilePush, TombstonesForEverythingThenFivePushesLeaveTheDaysCopy) {
    for (const bool unlocked : {true, false}) {
        SCOPED_TRACE(unlocked ? "unlocked" : "locked");
        fs::remove_all(m_data);
        fs::create_directories(m_data);
        m_session.hold().vault().reset();
        start();
        seed({"Alpha", "Bravo", "Charlie"}, unlocked);
        const Bytes before = slurp(vault_file());

        sync_from_phone([](crypto::Vault& copy) {
            for (const std::string id : {"id-Alpha", "id-Bravo", "id-Charlie"}) {
                copy.container().tombstone(id, 9'000'000'000'000);
            }
        });
        for (int round = 0; round < 5; ++round) {
            sync_from_phone([round](crypto::Vault& copy) {
                ASSERT_TRUE(vault::store_item(copy, "id-" + std::to_string(round),
                                              vault::testing::login("New"),
                                              9'000'000'000'001 + static_cast<std::uint64_t>(round))
                                .ok());
            });
        }
        if (!unlocked) {
            unlock();
        }
        EXPECT_EQ(titles_of(m_session), std::vector<std::string>(5, "New"));
        for (int generation = 0; generation <= kOlderBackups; ++generation) {
            const auto held = live_items(slurp(backup(generation)));
            EXPECT_EQ(std::count(held.begin(), held.end(), "id-Alpha"), 0) << generation;
        }
        const auto daily = daily_backups();
        ASSERT_EQ(daily.size(), 1u);
        EXPECT_EQ(slurp(daily[0]), before);
        EXPECT_EQ(live_items(slurp(daily[0])),
                  (std::vector<std::string>{"id-Alpha", "id-Bravo", "id-Charlie"}));
        m_server->stop();
        m_thread.join();
        m_server.reset();
    }
}

// The first push of each day keeps the file as it was before it; later
// pushes that day leave that copy alone, and the seven newest dates stay.
TEST_F(HostilePush, DailyCopiesFollowTheFirstPushOfEachDay) {
    const std::int64_t first_day =
        unix_day(std::chrono::sys_days{std::chrono::year{2026} / std::chrono::December / 1});
    EXPECT_EQ(daily_backup_name(first_day), std::string(kBackupFileName) + ".2026-12-01");
    EXPECT_EQ(daily_backup_name(first_day + 31), std::string(kBackupFileName) + ".2027-01-01");

    std::vector<std::string> expected;
    for (std::int64_t day = first_day; day < first_day + 10; ++day) {
        for (int push = 0; push < 3; ++push) {
            const std::string text = std::to_string(day) + "/" + std::to_string(push);
            keep_backups(m_data, bytes_of(text), day);
        }
        expected.push_back(std::to_string(day) + "/0");
    }
    const auto daily = daily_backups();
    ASSERT_EQ(daily.size(), kDailyBackups);
    for (std::size_t i = 0; i < daily.size(); ++i) {
        SCOPED_TRACE(daily[i].filename().string());
        EXPECT_EQ(daily[i].filename().string(),
                  daily_backup_name(first_day + 3 + static_cast<std::int64_t>(i)));
        EXPECT_EQ(slurp(daily[i]), bytes_of(expected[3 + i]));
        EXPECT_EQ(mode_of(daily[i]), 0600u);
    }
    EXPECT_EQ(slurp(backup()), bytes_of(std::to_string(first_day + 9) + "/2"));
    EXPECT_EQ(slurp(backup(kOlderBackups)), bytes_of(std::to_string(first_day + 8) + "/1"));
}

// What a kill in the middle of a write leaves behind, the temporary of a
// backup (a whole copy of the vault) or of the device list (the pairing
// tokens), is gone after the next start and after the next push; nothing
// else is touched.
TEST_F(HostilePush, LeftoversOfCutWritesAreRemoved) {
    const std::vector<std::string> leftovers = {
        ".default.quorvane-vault.bak.tmp-1-0-1",
        ".default.quorvane-vault.bak.2026-12-01.tmp-1-0-2",
        ".paired_devices.json.tmp-1-0-3",
        ".sync-diagnostics.log.tmp-1-0-4",
    };
    const std::vector<std::string> others = {"default.quorvane-vault.bak.tmp", "notes.tmp-1"};
    const auto plant = [&] {
        for (const auto& name : leftovers) {
            spit(m_data / name, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
        }
        for (const auto& name : others) {
            spit(m_data / name, Bytes{'k', 'e', 'e', 'p'});
        }
    };
    const auto left = [&] {
        std::vector<std::string> found;
        for (const std::string& name : files_in(m_data)) {
            if (name.find(".tmp") != std::string::npos) {
                found.push_back(name);
            }
        }
        return found;
    };
    seed({"Alpha"}, false);

    plant();
    start_sync_host(AppHandle{}, PairState{}, m_data);
    EXPECT_EQ(left(), others) << "at the start";

    plant();
    push(slurp(vault_file()));
    const auto after_push = left();
    for (const auto& name : {leftovers[0], leftovers[1]}) {
        EXPECT_EQ(std::count(after_push.begin(), after_push.end(), name), 0) << name;
    }

    const PairState pair = state_with({});
    const std::lock_guard lock(pair.devices->mutex);
    save_paired_devices(m_data, pair.devices->value);
    const auto after_save = left();
    EXPECT_EQ(std::count(after_save.begin(), after_save.end(), leftovers[2]), 0);
}

}  // namespace
