/*
 * Drives the vault lifecycle calls (create, unlock, lock, reset, status and developer unlock)
 * against real files in a data folder. The calls share a Session, holding the open vault, and an
 * ActivePath, naming its file, and the tests check that these two and the file on disk stay in
 * step. A successful create or unlock replaces whatever was open, while a refused one must leave
 * session, path and file as they were. Many tests therefore take the identity or file bytes first,
 * make the call, then compare.
 */
#include "vault/access/lifecycle.hpp"

#include "faults.hpp"
#include "vault/access/recovery.hpp"
#include "vault/base/storage.hpp"
#include "vault/testing/support.hpp"

#include <quorvane/crypto/vault.hpp>

namespace {

using namespace qv::vault;
using qv::crypto::as_bytes;
using qv::vault::testing::DataDirTest;
using qv::vault::testing::kCheapKdf;
using qv::vault::testing::RandomThatGivesOut;

class LifecycleTest : public DataDirTest {
protected:
    std::filesystem::path default_file() const { return m_data / "default.quorvane-vault"; }
    std::filesystem::path kid_file() const { return m_data / "profile-kid.quorvane-vault"; }

    // The identity of the unlocked vault, which tells two vaults apart.
    qv::crypto::PublicKey unlocked_identity() {
        // The guard is kept in a local because the vault is read through it. On a locked session
        // the expectation fails and an empty key is returned, so two locked reads would compare
        // equal but the test still fails. EXPECT is used since ASSERT cannot return from a
        // function with a result.
        auto held = m_session.hold();
        EXPECT_TRUE(held.vault().has_value());
        return held.vault() ? held.vault()->container().identity_public() : qv::crypto::PublicKey{};
    }

    // Asks through the service rather than the file system, so a profile name goes through the
    // same mapping to a file as in the other calls. A status error fails the test and reads as
    // absent.
    bool exists(const Profile& profile) {
        const auto status = vault_status(env(), profile);
        EXPECT_TRUE(status.ok());
        return status.ok() && status->exists;
    }

    Session m_session;
    ActivePath m_active;
};

TEST_F(LifecycleTest, CreateWritesUnlocksAndHandsOutTheKeyOnce) {
    EXPECT_FALSE(exists(std::nullopt));
    const auto created = create_vault(env(), m_session, m_active, std::nullopt, "pw");
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created->item_count, 0u);
    EXPECT_EQ(created->recovery_key.size(), 64u);
    EXPECT_TRUE(exists(std::nullopt));
    // No profile, "default" and an empty name all lead to the same file, while "kid" has its own
    // and stays absent.
    EXPECT_TRUE(exists("default"));
    EXPECT_TRUE(exists(""));
    EXPECT_FALSE(exists("kid"));

    EXPECT_TRUE(is_unlocked(m_session));
    EXPECT_EQ(*active_vault_path(m_active), default_file());
    const std::string bytes = slurp(default_file());
    EXPECT_EQ(bytes.size(), 307u) << "a new vault with its recovery wrap";
    // Opens the bytes with the crypto library alone, so the file is shown to be complete without
    // help from the session that wrote it.
    EXPECT_TRUE(qv::crypto::Vault::open_with_password(as_bytes(bytes), as_bytes("pw")).ok());
    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, created->recovery_key), true);
    // The key text is stored nowhere.
    EXPECT_EQ(bytes.find(created->recovery_key.substr(0, 9)), std::string::npos);
}

TEST_F(LifecycleTest, CreateTwiceKeepsTheFirstVaultUnlockedAndUnchanged) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "first").ok());
    // The second attempt uses another password, so a vault made in place of the first would show
    // up as a new identity or as changed bytes.
    const auto identity = unlocked_identity();
    const std::string bytes = slurp(default_file());

    const auto again = create_vault(env(), m_session, m_active, std::nullopt, "second");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "A vault already exists on this device.");
    EXPECT_EQ(unlocked_identity(), identity);
    EXPECT_EQ(slurp(default_file()), bytes);

    // A folder in the way counts as a vault too.
    std::filesystem::create_directories(kid_file());
    EXPECT_TRUE(exists("kid"));
    // Create refuses a folder at the vault's path, although unlock answers for such a folder that
    // no vault was found. Status sides with create here.
    EXPECT_EQ(create_vault(env(), m_session, m_active, "kid", "pw").error(),
              "A vault already exists on this device.");
}

TEST_F(LifecycleTest, PasswordsAreTakenExactlyAsSent) {
    // An empty password is a valid one and must open its vault again. The trailing space in the
    // second password is part of it, so neither the trimmed form nor one with an extra leading
    // space may unlock.
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "").ok());
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "kid", "pass ").ok());
    // Locks first, so that the results below come from the passwords and not from a vault still
    // open after the creates.
    lock_vault(m_session, m_active);

    EXPECT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "").ok());
    EXPECT_FALSE(unlock_vault(env(), m_session, m_active, "kid", "pass").ok());
    EXPECT_FALSE(unlock_vault(env(), m_session, m_active, "kid", " pass ").ok());
    EXPECT_TRUE(unlock_vault(env(), m_session, m_active, "kid", "pass ").ok());
}

TEST_F(LifecycleTest, UnlockingOrCreatingAnotherProfileLocksTheFirst) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "a").ok());
    const auto first = unlocked_identity();
    // Creating the second profile while the first is open swaps both the held vault and the active
    // path. The unlocks below go back and forth to show that each file kept its own identity.
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "kid", "b").ok());
    const auto second = unlocked_identity();
    EXPECT_NE(first, second);
    EXPECT_EQ(*active_vault_path(m_active), kid_file());

    ASSERT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "a").ok());
    EXPECT_EQ(unlocked_identity(), first);
    EXPECT_EQ(*active_vault_path(m_active), default_file());
    ASSERT_TRUE(unlock_vault(env(), m_session, m_active, "kid", "b").ok());
    EXPECT_EQ(unlocked_identity(), second);
    EXPECT_EQ(*active_vault_path(m_active), kid_file());
}

TEST_F(LifecycleTest, ItemCountCountsEveryLiveEntry) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    // Changes the open vault and saves it directly to the file, bypassing the item layer, so that
    // entries of different kinds can be added. The guard ends with the call, before the session is
    // locked. A failed ASSERT leaves just this lambda, not the test.
    auto add = [&](std::string_view name, bool stamped) {
        auto held = m_session.hold();
        auto& vault = *held.vault();
        ASSERT_TRUE(stamped ? vault.put(name, as_bytes("{}"), 1).ok()
                            : vault.put_unstamped(name, as_bytes("x")).ok());
        ASSERT_TRUE(save_vault_file(default_file(), vault).ok());
    };
    // The count is reported by unlock, so the vault is locked and opened again to have it taken
    // from the saved file. A failed unlock is recorded and counts as 0.
    auto count_after_relock = [&] {
        lock_vault(m_session, m_active);
        const auto count = unlock_vault(env(), m_session, m_active, std::nullopt, "pw");
        EXPECT_TRUE(count.ok());
        return count.ok() ? count->item_count : 0;
    };
    add("4f1c0d5e-0000-4000-8000-000000000001", true);
    add("att:4f1c0d5e-0000-4000-8000-000000000002", false);
    EXPECT_EQ(count_after_relock(), 2u);
    // The count goes by entries, not by logins: the item, the "att:" entry and this record make 3.
    add("__quorvane_meta__", false);
    EXPECT_EQ(count_after_relock(), 3u);
    {
        auto held = m_session.hold();
        // The tombstone's stamp of 2 is later than the item's 1, so the deletion wins. The entry
        // is no longer live and the count falls from 3 to 2.
        held.vault()->container().tombstone("4f1c0d5e-0000-4000-8000-000000000001", 2);
        ASSERT_TRUE(save_vault_file(default_file(), *held.vault()).ok());
    }
    EXPECT_EQ(count_after_relock(), 2u);
}

TEST_F(LifecycleTest, FailuresAnswerTheirSentenceAndLeaveTheSessionAlone) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "kid", "kid password").ok());
    const auto identity = unlocked_identity();
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "other", "pw").ok());
    // Goes back to "kid", so the identity taken before "other" was created is again the one that
    // each failed unlock must leave in place.
    ASSERT_TRUE(unlock_vault(env(), m_session, m_active, "kid", "kid password").ok());

    std::filesystem::create_directories(m_data / "profile-folder.quorvane-vault");
    spit(m_data / "profile-junk.quorvane-vault", "not a vault at all");
    const std::string other = slurp(m_data / "profile-other.quorvane-vault");
    // One byte short, with the right password in the table below, so the refusal comes from the
    // damage alone.
    spit(m_data / "profile-cut.quorvane-vault", other.substr(0, other.size() - 1));

    struct Case {
        std::optional<std::string> profile;
        std::string password;
        std::string error;
    };
    // A missing file and a folder share one sentence. A wrong password, junk and a truncated file
    // share the other, so the answer does not tell bad passwords from damage.
    const Case cases[] = {
        {std::nullopt, "pw", "No vault found on this device."},
        {"folder", "pw", "No vault found on this device."},
        {"other", "wrong", "Incorrect master password, or the vault is corrupted."},
        {"other", "pw ", "Incorrect master password, or the vault is corrupted."},
        {"junk", "pw", "Incorrect master password, or the vault is corrupted."},
        {"cut", "pw", "Incorrect master password, or the vault is corrupted."},
    };
    for (const Case& c : cases) {
        const auto unlocked = unlock_vault(env(), m_session, m_active, c.profile, c.password);
        ASSERT_FALSE(unlocked.ok()) << c.profile.value_or("(none)");
        EXPECT_EQ(unlocked.error(), c.error) << c.profile.value_or("(none)");
        EXPECT_EQ(unlocked_identity(), identity);
        EXPECT_EQ(*active_vault_path(m_active), kid_file());
    }
}

// A file of more than a mebibyte is checked and read while the key is
// derived; it must open, and fail, exactly as a small one does.
TEST_F(LifecycleTest, ALargeVaultOpensAndFailsAsASmallOneDoes) {
    // Built with the crypto library rather than create_vault, so this vault has no recovery set up
    // and the thousands of puts need no session.
    auto made = qv::crypto::Vault::create(as_bytes("pw"), kCheapKdf);
    ASSERT_TRUE(made.ok());
    const std::string plaintext(400, 'p');
    // 3,000 entries of 400 bytes hold 1,200,000 bytes of plaintext, already more than the
    // 1,048,576 the size check below asks for.
    for (int i = 0; i < 3'000; ++i) {
        ASSERT_TRUE(made->put("item-" + std::to_string(i), as_bytes(plaintext), 1).ok());
    }
    // Leaves 2,999 live entries, so the count expected below also shows that tombstones are
    // skipped in a large file.
    ASSERT_TRUE(made->container().tombstone("item-7", 2));
    std::filesystem::create_directories(m_data);
    ASSERT_TRUE(save_vault_file(default_file(), *made).ok());
    const std::string whole = slurp(default_file());
    ASSERT_GT(whole.size(), std::size_t{1} << 20);
    std::string bad_name = whole;
    // Entry names stand readable in the file, which is how the search finds one. The byte 0xFF
    // cannot occur in UTF-8, and overwriting a single byte keeps all lengths and offsets intact,
    // so the name is the one thing wrong.
    bad_name[bad_name.rfind("item-2999")] = '\xFF';
    std::string bad_start = whole;
    // Flips the lowest bit of the first byte, turning the leading 'Q' (0x51) into 'P' (0x50).
    bad_start[0] = static_cast<char>(bad_start[0] ^ 1);

    struct Case {
        const char* what;
        std::string file;
        std::string password;
        std::string error;  // none: opens
    };
    const std::string refused = "Incorrect master password, or the vault is corrupted.";
    // The bad name is tried with the right and with a wrong password because the file check and
    // the key derivation overlap: whichever fails first, the sentence must be the same.
    const Case cases[] = {
        {"whole", whole, "pw", ""},
        {"wrong password", whole, "pW", refused},
        {"last entry cut", whole.substr(0, whole.size() - 70), "pw", refused},
        {"a name that is not UTF-8", bad_name, "pw", refused},
        {"a name that is not UTF-8, wrong password", bad_name, "wrong", refused},
        {"not a vault's first byte", bad_start, "pw", refused},
    };
    for (const Case& c : cases) {
        // Locks before the file is swapped, so is_unlocked below speaks for this case and not for
        // the one before it.
        lock_vault(m_session, m_active);
        spit(default_file(), c.file);
        const auto unlocked = unlock_vault(env(), m_session, m_active, std::nullopt, c.password);
        if (c.error.empty()) {
            ASSERT_TRUE(unlocked.ok()) << c.what << ": " << unlocked.error();
            EXPECT_EQ(unlocked->item_count, 2'999u) << c.what;
            EXPECT_TRUE(is_unlocked(m_session)) << c.what;
        } else {
            ASSERT_FALSE(unlocked.ok()) << c.what;
            EXPECT_EQ(unlocked.error(), c.error) << c.what;
            EXPECT_FALSE(is_unlocked(m_session)) << c.what;
        }
    }
}

TEST_F(LifecycleTest, AnUnnamedDataFolderStopsEveryBodyBeforeItTouchesAnything) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    // The Env carries a failed result in place of a data folder, and each call must hand on that
    // error. Reset is the telling case: it locks on success, yet here the session has to stay
    // open.
    const Env unnamed(qv::fail(std::string("unknown path")), m_clock.clock(), kCheapKdf);
    EXPECT_EQ(vault_status(unnamed, std::nullopt).error(), "unknown path");
    EXPECT_EQ(create_vault(unnamed, m_session, m_active, "new", "pw").error(), "unknown path");
    EXPECT_EQ(unlock_vault(unnamed, m_session, m_active, std::nullopt, "pw").error(),
              "unknown path");
    EXPECT_EQ(reset_vault(unnamed, m_session, m_active, std::nullopt).error(), "unknown path");
    EXPECT_TRUE(is_unlocked(m_session));
    EXPECT_EQ(*active_vault_path(m_active), default_file());
}

TEST_F(LifecycleTest, ACreateThatFailsWritesNothingAndKeepsTheSession) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "kid", "pw").ok());
    const auto identity = unlocked_identity();
    // Run after each failed create: "kid" is still the open vault, and no default file has
    // appeared, not even a partial one.
    auto unchanged = [&] {
        EXPECT_EQ(unlocked_identity(), identity);
        EXPECT_EQ(*active_vault_path(m_active), kid_file());
        EXPECT_FALSE(std::filesystem::exists(default_file()));
    };

    // Argon2 needs at least 8 KiB of memory per lane, so a memory cost of 7 makes key derivation
    // fail before there is a vault to write.
    const Env bad_cost(m_data, m_clock.clock(), qv::crypto::KdfParams{7, 1, 1});
    EXPECT_EQ(create_vault(bad_cost, m_session, m_active, std::nullopt, "pw").error(),
              "Could not create the vault.");
    unchanged();

    // The generator gives out right after the vault itself is made, at the
    // draw of the recovery key.
    int draws_of_a_vault = 0;
    {
        // Counts the random draws of a plain vault creation instead of fixing a number here, so
        // the test follows the library if that number changes. The block ends the counting before
        // the failing generator takes over.
        const RandomThatGivesOut counting;
        ASSERT_TRUE(qv::crypto::Vault::create(as_bytes("pw"), kCheapKdf).ok());
        draws_of_a_vault = counting.calls();
    }
    {
        // Allows as many draws as the vault itself takes, so the next one fails. The error must
        // then name recovery, and the finished vault must not reach the disk.
        const RandomThatGivesOut broken(draws_of_a_vault);
        EXPECT_EQ(create_vault(env(), m_session, m_active, std::nullopt, "pw").error(),
                  "Could not set up recovery.");
    }
    unchanged();

    // The data folder's path is taken by a regular file, so the failure comes from the operating
    // system at the point of writing, after vault and recovery key were made.
    const Env blocked(m_root / "a-file", m_clock.clock(), kCheapKdf);
    spit(m_root / "a-file", "in the way");
    EXPECT_EQ(create_vault(blocked, m_session, m_active, std::nullopt, "pw").error(),
              "Not a directory (os error 20)");
    unchanged();
}

TEST_F(LifecycleTest, ResetDeletesTheFileAndLocksWhateverWasOpen) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "kid", "pw").ok());
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    // Files of other features in the same folder. Their contents are compared after both resets to
    // show that a reset removes just the vault file.
    spit(m_data / "totp.secret", "GEZDGNBV");
    spit(m_data / "profiles.json", "[]");

    // The default vault is the open one here, since it was created last.
    ASSERT_TRUE(reset_vault(env(), m_session, m_active, "kid").ok());
    EXPECT_FALSE(exists("kid"));
    EXPECT_TRUE(exists(std::nullopt));
    EXPECT_FALSE(is_unlocked(m_session)) << "resetting another profile locks this one";
    EXPECT_FALSE(active_vault_path(m_active).ok());

    ASSERT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    ASSERT_TRUE(reset_vault(env(), m_session, m_active, std::nullopt).ok());
    EXPECT_FALSE(exists(std::nullopt));
    EXPECT_FALSE(is_unlocked(m_session));
    EXPECT_EQ(slurp(m_data / "totp.secret"), "GEZDGNBV");
    EXPECT_EQ(slurp(m_data / "profiles.json"), "[]");

    // Nothing there is no error, and still locks.
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "kid", "pw").ok());
    // The default profile has no file at this point while "kid" is open. The reset succeeds, locks
    // "kid" and leaves its file, and the name is free for a new vault.
    ASSERT_TRUE(reset_vault(env(), m_session, m_active, std::nullopt).ok());
    EXPECT_FALSE(is_unlocked(m_session));
    EXPECT_TRUE(exists("kid"));
    EXPECT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
}

TEST_F(LifecycleTest, AResetThatCannotDeleteKeepsTheFileAndTheSession) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    // The folder has something in it, so it would survive even a delete call that removes empty
    // folders. The failed deletion must leave the default vault open, unlike a reset that
    // succeeds.
    std::filesystem::create_directories(kid_file() / "inside");
    const auto reset = reset_vault(env(), m_session, m_active, "kid");
    ASSERT_FALSE(reset.ok());
    EXPECT_EQ(reset.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::exists(kid_file()));
    EXPECT_TRUE(is_unlocked(m_session));
    EXPECT_EQ(*active_vault_path(m_active), default_file());
}

TEST_F(LifecycleTest, LockAndDevUnlock) {
    ASSERT_TRUE(create_vault(env(), m_session, m_active, std::nullopt, "pw").ok());
    // Refused both with a vault open and, further down, with none, and neither call may change the
    // session.
    const auto refused = dev_unlock(env(), m_session, m_active);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Developer unlock is disabled in release builds.");
    EXPECT_TRUE(is_unlocked(m_session));
    EXPECT_EQ(*active_vault_path(m_active), default_file());

    lock_vault(m_session, m_active);
    EXPECT_FALSE(is_unlocked(m_session));
    // Locking a locked session is allowed and changes nothing.
    lock_vault(m_session, m_active);
    EXPECT_FALSE(is_unlocked(m_session));
    EXPECT_EQ(dev_unlock(env(), m_session, m_active).error(),
              "Developer unlock is disabled in release builds.");
    EXPECT_FALSE(is_unlocked(m_session));
    EXPECT_TRUE(exists(std::nullopt)) << "locking leaves the file";
}

// The one test with the cost every shipped vault uses: 64 MiB, 3 passes,
// 1 lane.
TEST_F(LifecycleTest, ANewVaultAtTheRealCostIsTheExpected307Bytes) {
    const Env real(m_data, m_clock.clock(), qv::crypto::kSystemKdfParams);
    const auto created = create_vault(real, m_session, m_active, std::nullopt, "correct horse");
    ASSERT_TRUE(created.ok()) << created.error();
    const std::string b = slurp(default_file());
    ASSERT_EQ(b.size(), 307u);

    // Two digits a byte, high half first, so 0x3e gives "3e". The cast matters because char may be
    // signed, and a negative value would index outside the digits. The size assertion above keeps
    // the reads in range.
    auto hex = [&](std::size_t offset, std::size_t size) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (std::size_t i = offset; i < offset + size; ++i) {
            out += kDigits[static_cast<unsigned char>(b[i]) >> 4];
            out += kDigits[static_cast<unsigned char>(b[i]) & 0x0F];
        }
        return out;
    };
    EXPECT_EQ(b.substr(0, 8), "QRVNEVLT");
    // Version 1, Argon2id, 65536 KiB, 3 passes, 1 lane, a 16-byte salt.
    EXPECT_EQ(hex(8, 15), "010100010000000000030000000110");
    // The header ends at 8 + 15 = 23 and the salt at 39. The 32 bytes from there up to 71 are not
    // checked here.
    EXPECT_EQ(hex(71, 4), "0000003e");   // wrapped identity: 62 bytes
    EXPECT_EQ(hex(75, 2), "0101");       // its envelope header
    // Each length is followed by its data, so the offsets chain: 75 + 62 = 137, and 141 + 96 =
    // 237.
    EXPECT_EQ(hex(137, 4), "00000060");  // sealed vault key: 96 bytes
    EXPECT_EQ(hex(141, 2), "0102");
    EXPECT_EQ(hex(237, 4), "00000000");  // no entries
    EXPECT_EQ(hex(241, 4), "0000003e");  // recovery wrap: 62 bytes
    // The last field starts at 245, and 245 + 62 = 307 is the end of the file.
    EXPECT_EQ(hex(245, 2), "0101");

    lock_vault(m_session, m_active);
    const auto count = unlock_vault(real, m_session, m_active, std::nullopt, "correct horse");
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count->item_count, 0u);
    EXPECT_EQ(*check_recovery_key(real, std::nullopt, created->recovery_key), true);
}

}  // namespace
