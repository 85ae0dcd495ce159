/*
 * Pins down where a profile's files lie, how a vault file is written, and the small time and id
 * helpers beneath. A profile id first selects a file name, then the data folder from the Env is
 * put in front, so a failed folder lookup surfaces as the error of the path. Naming a path touches
 * no disk; saving is the step that creates the folder.
 */
#include "vault/base/storage.hpp"

#include "vault/testing/support.hpp"

#include <quorvane/crypto/vault.hpp>

#include <regex>
#include <set>

namespace {

using namespace qv::vault;
using qv::vault::testing::DataDirTest;
using qv::vault::testing::kCheapKdf;

TEST(SanitizeProfileId, KeepsOnlyAsciiLettersDigitsHyphenAndUnderscore) {
    // Dropped characters leave nothing in their place, so distinct ids can come out alike:
    // "a/b..c" and "abc" both give "abc". An id may also come out empty.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b..c \xc3\xa9", "abc"},
        {"my_kid-1", "my_kid-1"},
        {"../../etc/passwd", "etcpasswd"},
        {"\xd9\xa3\xef\xbc\xa1", ""},  // a non-ASCII digit and a full-width letter
        {"", ""},
    };
    for (const auto& [id, kept] : cases) {
        EXPECT_EQ(sanitize_profile_id(id), kept) << id;
    }
}

class Locations : public DataDirTest {};

TEST_F(Locations, ProfileSelectsItsFiles) {
    struct Case {
        std::optional<std::string> profile;
        std::string vault;
        std::string secret;
    };
    // No profile, an empty one and exactly "default" share the plain names. The choice looks at
    // the raw id, before the filter: " default" is not equal to "default", so it becomes
    // "profile-default", a different file. "//" is not empty either, and filters down to
    // "profile-".
    const Case cases[] = {
        {std::nullopt, "default.quorvane-vault", "totp.secret"},
        {"", "default.quorvane-vault", "totp.secret"},
        {"default", "default.quorvane-vault", "totp.secret"},
        {"Default", "profile-Default.quorvane-vault", "totp-Default.secret"},
        {" default", "profile-default.quorvane-vault", "totp-default.secret"},
        {"a/b..c", "profile-abc.quorvane-vault", "totp-abc.secret"},
        {"//", "profile-.quorvane-vault", "totp-.secret"},
    };
    const Env e = env();
    for (const Case& c : cases) {
        const auto vault = vault_path(e, c.profile);
        const auto secret = totp_secret_path(e, c.profile);
        ASSERT_TRUE(vault.ok() && secret.ok());
        EXPECT_EQ(*vault, m_data / c.vault) << c.profile.value_or("(none)");
        EXPECT_EQ(*secret, m_data / c.secret) << c.profile.value_or("(none)");
    }
    EXPECT_FALSE(std::filesystem::exists(m_data)) << "naming a file creates nothing";
}

TEST_F(Locations, AnUnnamedDataFolderIsTheLookupsText) {
    const Env e(qv::fail(std::string("unknown path")), m_clock.clock(), kCheapKdf);
    const auto vault = vault_path(e, std::nullopt);
    ASSERT_FALSE(vault.ok());
    EXPECT_EQ(vault.error(), "unknown path");
    EXPECT_FALSE(totp_secret_path(e, "kid").ok());
}

TEST_F(Locations, SavingCreatesTheFolderAndWritesAPrivateFile) {
    auto vault = qv::crypto::Vault::create(qv::crypto::as_bytes("pw"), kCheapKdf);
    ASSERT_TRUE(vault.ok());
    const auto path = m_data / "default.quorvane-vault";
    ASSERT_TRUE(save_vault_file(path, *vault).ok());

    const auto bytes = vault->to_bytes();
    EXPECT_EQ(slurp(path), std::string(bytes.begin(), bytes.end()));
    // The mask keeps the set-id and sticky bits as well as the nine access bits, so equality
    // demands exactly 0600 here and 0700 for the folder.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(m_data).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(Locations, AFileInTheFoldersWayFailsWithTheSystemsText) {
    auto vault = qv::crypto::Vault::create(qv::crypto::as_bytes("pw"), kCheapKdf);
    ASSERT_TRUE(vault.ok());
    // The data folder's own path is taken by a file, so the folder cannot be made. The error is
    // the system's, and the file in the way must keep its content.
    spit(m_data, "not a folder");
    const auto saved = save_vault_file(m_data / "default.quorvane-vault", *vault);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
    EXPECT_EQ(slurp(m_data), "not a folder");
}

TEST(UnixTime, ClampsTimesBeforeTheEpochToZero) {
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(-1))), 0u);
    // Converted to unsigned without the clamp, -5000 would wrap to an enormous time.
    EXPECT_EQ(unix_millis(system_clock::time_point(milliseconds(-5000))), 0u);
    // Seconds are cut, not rounded: the 999 ms are dropped here and kept by unix_millis below.
    EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(1'700'000'000'999))),
              1'700'000'000u);
    EXPECT_EQ(unix_millis(system_clock::time_point(milliseconds(1'700'000'000'999))),
              1'700'000'000'999u);
}

TEST(RandomUuid, IsAFreshLowerCaseVersion4Uuid) {
    // The fixed 4 is the version digit, and 8, 9, a or b is what the variant bits 10 leave
    // possible at the head of the fourth group.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const auto id = random_uuid();
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(std::regex_match(*id, form)) << *id;
        seen.insert(*id);
    }
    // The set swallows repeats, so a full 100 means no two ids were equal.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
