// A phone's copy against the desktop's own changes: whatever the phone's
// clock says, and however quickly the desktop saves, the desktop's later
// change holds through the phone's pushes.
#include "sync_fixture.hpp"

#include "platform/testing/version_seam.hpp"
#include "vault/access/lifecycle.hpp"
#include "vault/testing/vault_fixture.hpp"

#include <functional>
#include <optional>

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;
using vault::testing::login;

constexpr std::uint64_t kCenturyMs = 3'155'760'000'000;

class PhoneCopy : public SyncDirTest {
protected:
    void SetUp() override {
        SyncDirTest::SetUp();
        ASSERT_TRUE(vault::create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    }

    std::string save(const std::optional<std::string>& id, const std::string& title) {
        auto saved = vault::save_item(env(), m_session, m_active, id, login(title));
        EXPECT_TRUE(saved.ok()) << title;
        return saved.ok() ? *saved : std::string();
    }
    // The item's title in the open vault; none when it is not there.
    std::optional<std::string> title_of(const std::string& id) {
        const auto item = vault::get_item(m_session, id);
        return item.ok() ? std::optional<std::string>(item->title) : std::nullopt;
    }

    // The phone takes the file it is served as its copy.
    void phone_fetches() { m_phone = open_vault(slurp(vault_file())); }
    // An ordinary sync of the phone: it takes in what it is served, then
    // pushes its copy back.
    void phone_syncs() {
        ASSERT_TRUE(m_phone->container().merge_bytes(slurp(vault_file())).ok());
        push(m_phone->to_bytes());
    }

    vault::ActivePath m_active;
    std::optional<crypto::Vault> m_phone;
};

TEST_F(PhoneCopy, ADesktopChangeAfterAnEntryStampedACenturyAheadHoldsThroughLaterSyncs) {
    struct Case {
        const char* what;
        std::function<void(const std::string& id)> change;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"an edit", [this](const std::string& id) { save(id, "desktop's edit"); },
         "desktop's edit"},
        {"a deletion",
         [this](const std::string& id) {
             ASSERT_TRUE(vault::delete_item(env(), m_session, m_active, id).ok());
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = save(std::nullopt, "desktop's first");
        phone_fetches();
        const std::uint64_t ahead = env().unix_now_ms() + kCenturyMs;
        ASSERT_TRUE(vault::store_item(*m_phone, id, login("phone's, a century ahead"), ahead));
        push(m_phone->to_bytes());
        ASSERT_EQ(title_of(id), "phone's, a century ahead");

        m_clock.advance_ms(60'000);
        c.change(id);
        for (int sync = 0; sync < 3; ++sync) {
            phone_syncs();
            EXPECT_EQ(title_of(id), c.expected) << "after sync " << sync;
            EXPECT_EQ(has_live(stored(), id), c.expected.has_value());
        }
    }
    // Every later change holds as well.
    const std::string id = save(std::nullopt, "first");
    phone_fetches();
    ASSERT_TRUE(vault::store_item(*m_phone, id, login("ahead"), env().unix_now_ms() + kCenturyMs));
    push(m_phone->to_bytes());
    for (int edit = 0; edit < 5; ++edit) {
        const std::string title = "desktop's edit " + std::to_string(edit);
        save(id, title);
        phone_syncs();
        EXPECT_EQ(title_of(id), title);
    }
}

TEST_F(PhoneCopy, TwoSavesOfOneItemInOneMillisecondKeepTheirOrderAgainstThePhone) {
    // The test clock stands still: both saves are of the same millisecond,
    // and the phone fetched the file between them.
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const std::string id = save(std::nullopt, "a");
        phone_fetches();
        save(id, "b");
        push(m_phone->to_bytes());
        EXPECT_EQ(title_of(id), "b") << "the phone's copy as it fetched it";
        phone_syncs();
        EXPECT_EQ(title_of(id), "b") << "the phone's copy after an ordinary sync";
    }
}

TEST_F(PhoneCopy, APushDoesNotTakeAFileReplacedWithinOneTickForTheKnownOne) {
    // Another copy of the program saves while every version of the file
    // looks alike: the push merge must still take that save in.
    const platform::testing::AlikeVersions alike;
    vault::Session other;
    vault::ActivePath other_active;
    ASSERT_TRUE(vault::unlock_vault(env(), other, other_active, std::nullopt, "pw").ok());
    const std::string desktop = save(std::nullopt, "desktop");
    phone_fetches();
    const auto from_other =
        vault::save_item(env(), other, other_active, std::nullopt, login("the other copy's"));
    ASSERT_TRUE(from_other.ok());
    const std::string phone = "11111111-2222-4333-8444-555555555555";
    ASSERT_TRUE(vault::store_item(*m_phone, phone, login("phone's"), env().unix_now_ms()));
    push(m_phone->to_bytes());

    const crypto::VaultFile on_disk = stored();
    for (const std::string& id : {desktop, *from_other, phone}) {
        EXPECT_TRUE(has_live(on_disk, id)) << id;
        EXPECT_TRUE(title_of(id).has_value()) << id;
    }
}

}  // namespace
