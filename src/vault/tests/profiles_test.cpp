/*
 * Exercises listing, creating and deleting profiles against a real data folder, where
 * profiles.json, the vault files and the totp files are the state the calls share. Tests plant or
 * damage files there, call the profile functions through the fixture's env(), then read the folder
 * back, since a return value alone would not show what was left on disk. Session and ActivePath
 * join in where vaults are created, locked or deleted, because a deletion has to keep them in step
 * with the files. The last test runs the list filter in memory.
 */
#include "vault/access/profiles.hpp"

#include "faults.hpp"
#include "vault/access/lifecycle.hpp"
#include "vault/testing/support.hpp"

#include <regex>

namespace {

using namespace qv::vault;
using qv::records::Profile;
using qv::records::ProfileInfo;
using qv::vault::testing::DataDirTest;
using qv::vault::testing::FileSizeLimit;
using qv::vault::testing::kCheapKdf;
using qv::vault::testing::kFileTooLarge;

const Profile kPrimary{"default", "Primary", "primary"};

std::string list_text(const std::vector<Profile>& profiles) {
    return qv::records::write_profile_list_pretty(profiles);
}

class ProfilesTest : public DataDirTest {
protected:
    std::filesystem::path list_file() const { return m_data / "profiles.json"; }

    void write_list(const std::string& text) {
        std::filesystem::create_directories(m_data);
        spit(list_file(), text);
    }

    // EXPECT is used because ASSERT returns without a value and cannot stand in a function with a
    // result. A failed listing is recorded and comes back empty instead of being dereferenced.
    std::vector<ProfileInfo> listed() {
        auto infos = list_profiles(env());
        EXPECT_TRUE(infos.ok());
        return infos.ok() ? *infos : std::vector<ProfileInfo>{};
    }

    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const ProfileInfo& info : listed()) {
            ids.push_back(info.id);
        }
        return ids;
    }

    std::string created(const std::string& name, const std::string& role = "member") {
        const auto id = create_profile(env(), name, role);
        EXPECT_TRUE(id.ok()) << id.error();
        return id.ok() ? *id : std::string();
    }

    Session m_session;
    ActivePath m_active;
};

TEST_F(ProfilesTest, WithoutAFileThePrimaryProfileStandsAlone) {
    auto infos = listed();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].id, "default");
    EXPECT_EQ(infos[0].name, "Primary");
    EXPECT_EQ(infos[0].role, "primary");
    EXPECT_FALSE(infos[0].has_vault);
    EXPECT_FALSE(std::filesystem::exists(list_file())) << "listing writes nothing";

    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    infos = listed();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_TRUE(infos[0].has_vault);
}

TEST_F(ProfilesTest, TheFileIsReadWholeOrNotAtAll) {
    const Profile kid{"k1", "Kid", "child"};
    const Profile teen{"k2", "Teen", "child"};
    struct Case {
        std::string text;
        std::vector<std::string> ids;
    };
    // Each text is a whole file. An unreadable one and an empty list both come out as the primary
    // profile alone. A list that lacks the primary gets it in front, giving default, k1, k2; one
    // that has it, even last, keeps its own order, giving k1, k2, default. An unknown field is
    // passed over, while a missing role or a number in its place rejects the file.
    const Case cases[] = {
        {"[]", {"default"}},
        {"  [ ] \r\n\t", {"default"}},
        {"[] x", {"default"}},
        {"[]]", {"default"}},
        {"", {"default"}},
        {"{}", {"default"}},
        {list_text({kid, teen}), {"default", "k1", "k2"}},
        {list_text({kid, teen, kPrimary}), {"k1", "k2", "default"}},
        // One element without its role discards every other.
        {R"([{"id":"k1","name":"Kid","role":"child"},{"id":"k2","name":"Teen"}])", {"default"}},
        {R"([{"id":"k1","name":"Kid","role":7}])", {"default"}},
        {R"([{"id":"k1","name":"Kid","role":"child","extra":true}])", {"default", "k1"}},
        {"[{\"id\":\"k1\",\"name\":\"K\xff\",\"role\":\"\"}]", {"default"}},  // not UTF-8
    };
    for (const Case& c : cases) {
        write_list(c.text);
        EXPECT_EQ(listed_ids(), c.ids) << c.text;
    }
    // The file has to go first, since a directory cannot be created over it. The path then exists
    // but cannot be read as a file, unlike a list that is simply missing.
    std::filesystem::remove(list_file());
    std::filesystem::create_directories(list_file());
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"default"}) << "a folder in its place";
}

// Sparse: a list of gigabytes takes no disk here, and must take no memory
// or time either.
TEST_F(ProfilesTest, AHugeListIsNotReadAtAll) {
    write_list(list_text({kPrimary, {"k1", "Kid", "child"}}));
    // Growing the file leaves the valid two-entry list at its start and fills the rest with zero
    // bytes, up to 3 x 2^30 = 3,221,225,472. That k1 is not listed shows the good beginning is not
    // used either.
    std::filesystem::resize_file(list_file(), std::uintmax_t{3} << 30);
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"default"});
}

TEST_F(ProfilesTest, HasVaultFollowsEachProfilesFile) {
    write_list(list_text({kPrimary, {"k1", "Kid", ""}, {"k2", "Teen", ""}}));
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "k2", "pw").ok());
    const auto infos = listed();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_FALSE(infos[0].has_vault);
    EXPECT_FALSE(infos[1].has_vault);
    EXPECT_TRUE(infos[2].has_vault);
}

TEST_F(ProfilesTest, CreateTrimsTheNameAndKeepsTheRoleAsSent) {
    // The literal is split because a hex escape runs on through following hex digits and would
    // swallow the A of Ann. A space and a no-break space stand in front, a tab and an ideographic
    // space behind, so trimming has to know Unicode white space and still leave the inner space.
    const std::string id = created(
        " \xc2\xa0"
        "Ann Lee\t\xe3\x80\x80",
        "  parent ");
    // The form of a random UUID: the third group starts with the version digit 4, the fourth with
    // 8, 9, a or b for the variant. regex_match must cover the whole id.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    const std::string twin = created("Ann Lee", "");

    const auto infos = listed();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].id, "default");
    EXPECT_EQ(infos[1].id, id);
    EXPECT_EQ(infos[1].name, "Ann Lee");
    EXPECT_EQ(infos[1].role, "  parent ");
    EXPECT_FALSE(infos[1].has_vault);
    EXPECT_EQ(infos[2].id, twin);
    EXPECT_EQ(infos[2].name, "Ann Lee") << "names need not be unique";
    EXPECT_EQ(infos[2].role, "");

    // Written pretty, the primary profile stored too, readable by its owner
    // alone.
    EXPECT_EQ(slurp(list_file()),
              list_text({kPrimary, {id, "Ann Lee", "  parent "}, {twin, "Ann Lee", ""}}));
    // Masking with perms::all leaves the nine read, write and execute bits, so this compares with
    // 0600 and ignores the set-id and sticky bits.
    EXPECT_EQ(std::filesystem::status(list_file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ProfilesTest, ANameOfWhiteSpaceAloneIsRefused) {
    // The last name is an em space in UTF-8, so the test for emptiness has to come after Unicode
    // trimming.
    for (const std::string name : {"", "   ", "\t\n", "\xe2\x80\x83"}) {
        const auto id = create_profile(env(), name, "member");
        ASSERT_FALSE(id.ok()) << name;
        EXPECT_EQ(id.error(), "Enter a name for this family member.");
    }
    EXPECT_FALSE(std::filesystem::exists(list_file()));
}

TEST_F(ProfilesTest, AtMostFiveProfilesThePrimaryIncluded) {
    // Numbers 0 to 3 add four members, and with the primary profile 4 + 1 = 5 reaches the limit.
    for (int i = 0; i < 4; ++i) {
        created("Member " + std::to_string(i));
    }
    EXPECT_EQ(listed().size(), 5u);
    const std::string before = slurp(list_file());
    const auto sixth = create_profile(env(), "One more", "member");
    ASSERT_FALSE(sixth.ok());
    EXPECT_EQ(sixth.error(), "You can have at most 5 profiles.");
    EXPECT_EQ(slurp(list_file()), before);

    // Four others and no primary profile is full as well: the primary one
    // is counted in.
    write_list(list_text({{"a", "A", ""}, {"b", "B", ""}, {"c", "C", ""}, {"d", "D", ""}}));
    EXPECT_EQ(create_profile(env(), "E", "").error(), "You can have at most 5 profiles.");
}

TEST_F(ProfilesTest, DeleteRemovesTheEntryAndTheProfilesFiles) {
    const std::string id = created("Kid");
    const std::string other = created("Teen");
    // The second create_vault takes the first one's place as the unlocked vault, so both files
    // exist and Kid's is open until the lock. The deletion is then tried from a locked session.
    ASSERT_TRUE(create_vault(env(), m_session, m_active, other, "pw").ok());
    ASSERT_TRUE(create_vault(env(), m_session, m_active, id, "pw").ok());
    lock_vault(m_session, m_active);
    spit(m_data / ("totp-" + id + ".secret"), "GEZDGNBV");
    spit(m_data / ("totp-" + other + ".secret"), "GEZDGNBV");

    ASSERT_TRUE(delete_profile(env(), m_session, m_active, id).ok());
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"default", other}));
    EXPECT_FALSE(std::filesystem::exists(m_data / ("profile-" + id + ".quorvane-vault")));
    EXPECT_FALSE(std::filesystem::exists(m_data / ("totp-" + id + ".secret")));
    EXPECT_TRUE(std::filesystem::exists(m_data / ("profile-" + other + ".quorvane-vault")));
    EXPECT_TRUE(std::filesystem::exists(m_data / ("totp-" + other + ".secret")));
}

TEST_F(ProfilesTest, ThePrimaryProfileCannotBeDeleted) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    spit(m_data / "totp.secret", "GEZDGNBV");
    for (const std::string id : {"default", ""}) {
        // The refusal has to come before any step that deletes, writes or locks: afterwards both
        // files are there, no list exists and the vault is still open.
        const auto deleted = delete_profile(env(), m_session, m_active, id);
        ASSERT_FALSE(deleted.ok());
        EXPECT_EQ(deleted.error(), "The primary profile can't be removed.");
    }
    EXPECT_TRUE(std::filesystem::exists(m_data / "default.quorvane-vault"));
    EXPECT_TRUE(std::filesystem::exists(m_data / "totp.secret"));
    EXPECT_FALSE(std::filesystem::exists(list_file()));
    EXPECT_TRUE(is_unlocked(m_session));
}

// Files are named by the filtered id: an id that is not listed may still
// name a listed profile's files, and must delete nothing.
TEST_F(ProfilesTest, AnIdThatIsNotListedChangesNothing) {
    const std::string id = created("Kid");
    std::filesystem::create_directories(m_data);
    // Built from the exact listed id. A near miss that loses its extra character in filtering
    // would come out at this same path, which is why the list is matched on the unfiltered id.
    const auto kid_vault = m_data / ("profile-" + id + ".quorvane-vault");
    spit(kid_vault, "the kid's vault");
    spit(m_data / "profile-stray.quorvane-vault", "left behind");
    const std::string list_before = slurp(list_file());
    for (const std::string& near_miss :
         {id + " ", " " + id, id + "/", id + "\n", id.substr(1), std::string("stray")}) {
        // An unlisted id counts as success, so the proof that nothing happened lies in the
        // unchanged bytes. The name stray has a file but no entry, and having a file is not enough
        // to be deleted.
        ASSERT_TRUE(delete_profile(env(), m_session, m_active, near_miss).ok()) << near_miss;
        EXPECT_EQ(slurp(kid_vault), "the kid's vault") << near_miss;
        EXPECT_EQ(slurp(list_file()), list_before) << near_miss;
    }
    EXPECT_EQ(slurp(m_data / "profile-stray.quorvane-vault"), "left behind");
}

TEST_F(ProfilesTest, DeleteRemovesEveryEntryOfTheId) {
    // k1 stands before and after the primary entry, so stopping at the first match would leave
    // "Kid again" behind. The remaining two keep their order.
    write_list(list_text({{"k1", "Kid", ""}, kPrimary, {"k1", "Kid again", ""}, {"k2", "T", ""}}));
    ASSERT_TRUE(delete_profile(env(), m_session, m_active, "k1").ok());
    EXPECT_EQ(slurp(list_file()), list_text({kPrimary, {"k2", "T", ""}}));
}

// Otherwise the next save of the still unlocked vault would bring the
// deleted file back.
TEST_F(ProfilesTest, DeletingTheUnlockedProfileLocksIt) {
    const std::string id = created("Kid");
    ASSERT_TRUE(create_vault(env(), m_session, m_active, id, "pw").ok());
    ASSERT_TRUE(delete_profile(env(), m_session, m_active, id).ok());
    EXPECT_FALSE(is_unlocked(m_session));
    EXPECT_FALSE(active_vault_path(m_active).ok());
    EXPECT_FALSE(std::filesystem::exists(m_data / ("profile-" + id + ".quorvane-vault")));

    // Deleting another profile leaves the unlocked one alone.
    const std::string other = created("Teen");
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    // Teen has no vault file, and a missing file is not a failed deletion.
    ASSERT_TRUE(delete_profile(env(), m_session, m_active, other).ok());
    EXPECT_TRUE(is_unlocked(m_session));
    EXPECT_EQ(*active_vault_path(m_active), m_data / "default.quorvane-vault");
}

TEST_F(ProfilesTest, ADeletionThatFailsIsReported) {
    const std::string id = created("Kid");
    // A folder with a child stands at the vault's path, so removing it as a file fails with
    // EISDIR, which is number 21 on Linux.
    std::filesystem::create_directories(m_data / ("profile-" + id + ".quorvane-vault") / "x");
    spit(m_data / ("totp-" + id + ".secret"), "GEZDGNBV");
    const auto deleted = delete_profile(env(), m_session, m_active, id);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "Is a directory (os error 21)");
    // The list and the other file go all the same.
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"default"});
    EXPECT_FALSE(std::filesystem::exists(m_data / ("totp-" + id + ".secret")));

    // The failure moves to the other kind of file. Teen has no vault file, so the error comes from
    // the secret's path.
    const std::string teen = created("Teen");
    std::filesystem::create_directories(m_data / ("totp-" + teen + ".secret") / "x");
    EXPECT_EQ(delete_profile(env(), m_session, m_active, teen).error(),
              "Is a directory (os error 21)");
}

TEST_F(ProfilesTest, AnUnreadableListIsKeptBesideItBeforeItIsReplaced) {
    const std::string damaged = R"([{"id":"k1","name":"Kid","role":"child"},{"id":"k2"}])";
    write_list(damaged);
    // The suffix is the clock in whole seconds: 1,700,000,123,000 ms / 1000 = 1700000123. A fixed
    // clock also puts both calls in the same second.
    m_clock.set_unix_ms(1'700'000'123'000);
    const std::string id = created("Ann");
    EXPECT_EQ(slurp(m_data / "profiles.json.unreadable-1700000123"), damaged);
    EXPECT_EQ(slurp(list_file()), list_text({kPrimary, {id, "Ann", "member"}}));

    // A second time within the same second keeps the first copy.
    write_list("not json");
    // The plain name is taken, so this copy gets -1 at its end. Ann is gone from the list, since
    // the text written over it could not be read.
    const std::string again = created("Bo");
    EXPECT_EQ(slurp(m_data / "profiles.json.unreadable-1700000123"), damaged);
    EXPECT_EQ(slurp(m_data / "profiles.json.unreadable-1700000123-1"), "not json");
    EXPECT_EQ(slurp(list_file()), list_text({kPrimary, {again, "Bo", "member"}}));
}

TEST_F(ProfilesTest, AnUnreadableListThatCannotBeKeptIsNotReplaced) {
    // 1 + 4000 + 9 = 4010 bytes, over the limit of 1000 set below, while a new list of two short
    // entries would fit. The failure thus comes from keeping the copy, and creation stops there
    // rather than overwrite the one copy of the damaged list.
    const std::string damaged = "[" + std::string(4000, ' ') + "{\"id\":1}]";
    write_list(damaged);
    {
        const FileSizeLimit full(1000);
        const auto id = create_profile(env(), "Ann", "member");
        ASSERT_FALSE(id.ok());
        EXPECT_NE(said(id.error()).find(" (os error "), std::string::npos) << id.error();
    }
    EXPECT_EQ(slurp(list_file()), damaged);
}

TEST_F(ProfilesTest, FileAndFolderFailures) {
    const Env unnamed(qv::fail(std::string("unknown path")), m_clock.clock(), kCheapKdf);
    EXPECT_EQ(list_profiles(unnamed).error(), "unknown path");
    EXPECT_EQ(create_profile(unnamed, "Ann", "").error(), "unknown path");
    EXPECT_EQ(delete_profile(unnamed, m_session, m_active, "k1").error(), "unknown path");

    // The data folder cannot be made: a file stands in its place.
    spit(m_root / "a-file", "");
    const Env blocked(m_root / "a-file", m_clock.clock(), kCheapKdf);
    EXPECT_EQ(create_profile(blocked, "Ann", "").error(), "Not a directory (os error 20)");
    // No list can be read there, so no id is listed: nothing to delete.
    EXPECT_TRUE(delete_profile(blocked, m_session, m_active, "k1").ok());

    // A list that cannot be written deletes nothing.
    const std::string id = created("Kid");
    spit(m_data / ("totp-" + id + ".secret"), "GEZDGNBV");
    {
        const FileSizeLimit full(10);
        // Ten bytes are too few for a list with an entry, so both calls fail at writing it.
        // Deletion writes the shortened list before it removes files; the other order would lose
        // the secret while the profile stayed listed.
        EXPECT_EQ(create_profile(env(), "Ann", "").error(), kFileTooLarge);
        EXPECT_EQ(delete_profile(env(), m_session, m_active, id).error(), kFileTooLarge);
    }
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"default", id}));
    EXPECT_TRUE(std::filesystem::exists(m_data / ("totp-" + id + ".secret")));
}

TEST(RetainProfilesExcept, KeepsTheOrderOfTheRest) {
    std::vector<Profile> profiles{{"a", "", ""}, {"b", "", ""}, {"a", "", ""}, {"c", "", ""}};
    retain_profiles_except(profiles, "a");
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].id, "b");
    EXPECT_EQ(profiles[1].id, "c");
    // Ids compare by case, so A matches no entry and the vector stays as it is.
    retain_profiles_except(profiles, "A");
    EXPECT_EQ(profiles.size(), 2u);
}

}  // namespace
