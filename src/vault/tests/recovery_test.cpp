/*
 * Covers recovery keys at two levels: first the text form of a 32-byte key, encoded and decoded in
 * memory, then the calls that unlock, check, reset or regenerate with a vault on disk.
 * RecoveryTest makes a default vault, keeps its key text and locks it, so its tests begin with a
 * file, a key that fits it and a locked session. State lives in three places, the file, the vault
 * in Session and the path in ActivePath, and the failure tests compare these with what stood
 * before.
 */
#include "vault/access/recovery.hpp"

#include "faults.hpp"
#include "vault/base/storage.hpp"
#include "vault/testing/support.hpp"

#include <quorvane/crypto/random.hpp>

#include <algorithm>
#include <regex>

namespace {

using namespace qv::vault;
using qv::crypto::Key32;
using qv::vault::testing::DataDirTest;
using qv::vault::testing::FileSizeLimit;
using qv::vault::testing::kCheapKdf;
using qv::vault::testing::kFileTooLarge;
using qv::vault::testing::RandomThatGivesOut;

// The fill is laid down first and head is copied over its start, so the order matters. The head
// may have at most 32 bytes.
Key32 key_of(std::initializer_list<std::uint8_t> head, std::uint8_t fill = 0) {
    Key32 key;
    std::fill(key.bytes().begin(), key.bytes().end(), fill);
    std::copy(head.begin(), head.end(), key.bytes().begin());
    return key;
}

Key32 counting_key() {
    Key32 key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key.bytes()[i] = static_cast<std::uint8_t>(i);
    }
    return key;
}

TEST(RecoveryKeyText, KnownAnswers) {
    // Each character carries 5 bits, so 256 bits take 51 full characters and one bit of a 52nd,
    // which makes 13 groups of four. With every bit set, the full characters are 31, written 7,
    // and the last is 1 and four zero bits, 10000 or 16, written Q. The counting key begins 00 01
    // 02, whose first 20 bits read 0, 0, 0, 16: AAAQ.
    EXPECT_EQ(encode_recovery_key(key_of({}, 0x00)),
              "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA");
    EXPECT_EQ(encode_recovery_key(key_of({}, 0xFF)),
              "7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-777Q");
    EXPECT_EQ(encode_recovery_key(counting_key()),
              "AAAQ-EAYE-AUDA-OCAJ-BIFQ-YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYPQ");
}

TEST(RecoveryKeyText, IsThirteenGroupsEndingInAOrQByTheLastBit) {
    const std::regex form("([A-Z2-7]{4}-){12}[A-Z2-7]{3}[AQ]");
    for (int i = 0; i < 64; ++i) {
        auto key = qv::crypto::random_key32();
        ASSERT_TRUE(key.ok());
        // The last character depends on a single bit, the lowest of byte 31, hence A for 0 and Q
        // for 1. The length of 64 is 52 characters and 12 dashes.
        const std::string text = encode_recovery_key(*key);
        ASSERT_EQ(text.size(), 64u);
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        EXPECT_EQ(text.back(), (key->bytes()[31] & 1) ? 'Q' : 'A') << text;
        const auto back = decode_recovery_key(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == *key);
    }
}

TEST(RecoveryKeyText, DecodingAcceptsTheWaysAPersonTypesIt) {
    const Key32 key = counting_key();
    const std::string text = encode_recovery_key(key);
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string bare = text;
    std::erase(bare, '-');
    // Case is ignored, and dashes, spaces, tabs and line breaks are skipped wherever they stand,
    // so groups of six read as well as groups of four. Changing the final Q, 10000, to R, 10001,
    // touches a padding bit. Eight extra characters bring 60 x 5 = 300 bits, of which the first
    // 256 are used.
    const std::string accepted[] = {
        text,
        lower,
        bare,
        "AAAQ EAYE AUDA OCAJ\nBIFQ YDIO B4IB CEQT\r\nCQKR MFYY DENB WHA5 DYPQ",
        "\tAAAQEA-YEAUDA-OCAJBI-FQYDIO-B4IBCE-QTCQKR-MFYYDE-NBWHA5-DYPQ\n",
        "aaaq-EAYE-aUdA-ocaj-BIFQ-YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYPQ---",
        // A final "A" or "Q" changed in its four unused bits.
        bare.substr(0, 51) + "R",
        // More than 52 characters: only the first 32 bytes count.
        bare + "ABCDEFGH",
        bare + "A",
    };
    for (const std::string& typed : accepted) {
        const auto decoded = decode_recovery_key(typed);
        ASSERT_TRUE(decoded.has_value()) << typed;
        EXPECT_TRUE(*decoded == key) << typed;
    }
    // The last character's unused bits are not looked at.
    EXPECT_TRUE(*decode_recovery_key(std::string(51, 'A') + "B") ==
                *decode_recovery_key(std::string(51, 'A') + "A"));
}

TEST(RecoveryKeyText, DecodingRefusesEverythingElse) {
    // The counting key's text without dashes, which decodes as it stands, so the entries built
    // from it fail through their one change. Tab and newline are skipped when decoding, whereas
    // vertical tab and em space are refused rather than ignored.
    const std::string bare = "AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPQ";
    const std::string refused[] = {
        "",
        " - \n",
        bare.substr(0, 51),                                     // 255 bits: under 32 bytes
        bare + "====",                                          // padding
        "AAA0" + bare.substr(4),                                // digit 0 for the letter O
        "AAA1" + bare.substr(4),                                // digit 1 for the letter I
        "AAA8" + bare.substr(4),                                // 8 and 9 are not in the alphabet
        bare.substr(0, 20) + "_" + bare.substr(20),             // punctuation
        bare.substr(0, 20) + "\xc3\x89" + bare.substr(20),      // É
        bare.substr(0, 20) + "\xe2\x80\x83" + bare.substr(20),  // em space
        bare.substr(0, 20) + "\v" + bare.substr(20),            // vertical tab
    };
    for (const std::string& typed : refused) {
        EXPECT_FALSE(decode_recovery_key(typed).has_value()) << typed;
    }
}

// A default-profile vault made through the body, with its key text.
class RecoveryTest : public DataDirTest {
protected:
    // The base SetUp goes first because env() and m_data are used right after it. A failed ASSERT
    // here keeps the test body from running, so a test that runs has its key and path. Locking at
    // the end means that a test needing an open vault has to unlock it itself.
    void SetUp() override {
        DataDirTest::SetUp();
        auto created = create_vault(env(), m_session, m_active, std::nullopt, "old password");
        ASSERT_TRUE(created.ok()) << created.error();
        m_key = created->recovery_key;
        m_path = m_data / "default.quorvane-vault";
        lock_vault(m_session, m_active);
    }

    std::string file_bytes() const { return slurp(m_path); }

    Session m_session;
    ActivePath m_active;
    std::string m_key;
    std::filesystem::path m_path;
};

TEST_F(RecoveryTest, UnlockWithTheKeySetsThePair) {
    const auto count = unlock_with_recovery(env(), m_session, m_active, std::nullopt, m_key);
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count->item_count, 0u);
    EXPECT_TRUE(is_unlocked(m_session));
    EXPECT_EQ(*active_vault_path(m_active), m_path);
}

TEST_F(RecoveryTest, FailuresLeaveTheSessionAsItWas) {
    // Another profile is unlocked throughout; every failure leaves it so.
    ASSERT_TRUE(create_vault(env(), m_session, m_active, "kid", "pw").ok());
    const auto kid_path = m_data / "profile-kid.quorvane-vault";
    const std::string other_key = encode_recovery_key(counting_key());
    const Env unnamed(qv::fail(std::string("unknown path")), m_clock.clock(), kCheapKdf);
    // A folder at the vault's path counts as no vault, while junk is a regular file that gets past
    // that check and fails at opening, with the same message as a wrong key.
    std::filesystem::create_directories(m_data / "profile-folder.quorvane-vault");
    spit(m_data / "profile-junk.quorvane-vault", "QRVNEVLT but nothing after");

    struct Case {
        const Env* env;
        std::optional<std::string> profile;
        std::string key;
        std::string error;
    };
    const Env e = env();
    // The errors show the order of the checks: key text, data folder, vault file, then opening.
    // The first 60 characters of the key are 12 groups with their dashes, so 48 characters or 240
    // bits, which is 30 bytes and too short.
    const Case cases[] = {
        // The text is looked at before anything else, even the data folder.
        {&unnamed, std::nullopt, "not a key", "That doesn't look like a valid recovery key."},
        {&e, std::nullopt, m_key.substr(0, 60), "That doesn't look like a valid recovery key."},
        {&unnamed, std::nullopt, m_key, "unknown path"},
        {&e, "nobody", m_key, "No vault found on this device."},
        {&e, "folder", m_key, "No vault found on this device."},
        {&e, std::nullopt, other_key, "Incorrect recovery key, or the vault is corrupted."},
        {&e, "junk", m_key, "Incorrect recovery key, or the vault is corrupted."},
    };
    for (const Case& c : cases) {
        const auto unlocked = unlock_with_recovery(*c.env, m_session, m_active, c.profile, c.key);
        ASSERT_FALSE(unlocked.ok()) << c.key;
        EXPECT_EQ(unlocked.error(), c.error) << c.key;
        // Reset meets the same checks with the same messages, so none of these cases gets as far
        // as setting a password.
        const auto reset = reset_with_recovery(*c.env, m_session, m_active, c.profile, c.key, "x");
        ASSERT_FALSE(reset.ok()) << c.key;
        EXPECT_EQ(reset.error(), c.error) << c.key;
        EXPECT_EQ(*active_vault_path(m_active), kid_path);
        EXPECT_TRUE(is_unlocked(m_session));
    }
}

TEST_F(RecoveryTest, AVaultWithoutARecoveryWrapDoesNotOpenWithAKey) {
    auto bare = qv::crypto::Vault::create(qv::crypto::as_bytes("pw"), kCheapKdf);
    ASSERT_TRUE(bare.ok());
    // Another vault put in the file's place, as a restore from elsewhere would.
    ASSERT_TRUE(write_vault_file(m_path, *bare).ok());
    const auto unlocked = unlock_with_recovery(env(), m_session, m_active, std::nullopt, m_key);
    ASSERT_FALSE(unlocked.ok());
    EXPECT_EQ(unlocked.error(), "Incorrect recovery key, or the vault is corrupted.");
    // For a check this is an answer, false, where unlocking reports an error.
    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, m_key), false);
}

TEST_F(RecoveryTest, CheckAnswersWhetherTheKeyOpensAndChangesNothing) {
    const std::string before = file_bytes();
    std::string typed = m_key;
    std::erase(typed, '-');
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, m_key), true);
    EXPECT_EQ(*check_recovery_key(env(), "default", typed), true);
    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, encode_recovery_key(counting_key())), false);
    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, "not a key"), false);
    // With no data folder, malformed text still gets false because it is judged first, while the
    // well-formed key needs the file and gets the error. False thus means that the key does not
    // open the vault, and an error that the vault could not be asked.
    const Env unnamed(qv::fail(std::string("unknown path")), m_clock.clock(), kCheapKdf);
    EXPECT_EQ(*check_recovery_key(unnamed, std::nullopt, "not a key"), false);
    EXPECT_EQ(check_recovery_key(unnamed, std::nullopt, m_key).error(), "unknown path");

    const auto missing = check_recovery_key(env(), "nobody", m_key);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No vault found on this device.");

    EXPECT_FALSE(is_unlocked(m_session));
    EXPECT_FALSE(active_vault_path(m_active).ok());
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(RecoveryTest, ResetSetsANewPasswordAndKeepsTheKey) {
    const auto count =
        reset_with_recovery(env(), m_session, m_active, std::nullopt, m_key, "new password ");
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count->item_count, 0u);
    EXPECT_TRUE(is_unlocked(m_session));
    EXPECT_EQ(*active_vault_path(m_active), m_path);
    // Locked again so that the attempts below start from the file and show what the reset saved,
    // not what was left open in memory.
    lock_vault(m_session, m_active);

    const auto old_password =
        unlock_vault(env(), m_session, m_active, std::nullopt, "old password");
    ASSERT_FALSE(old_password.ok());
    EXPECT_EQ(old_password.error(), "Incorrect master password, or the vault is corrupted.");
    // Used exactly as sent, trailing space included.
    EXPECT_FALSE(unlock_vault(env(), m_session, m_active, std::nullopt, "new password").ok());
    EXPECT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "new password ").ok());
    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, m_key), true);
    EXPECT_TRUE(unlock_with_recovery(env(), m_session, m_active, std::nullopt, m_key).ok());
}

TEST_F(RecoveryTest, ResetThatCannotSetThePasswordOrWriteChangesNothing) {
    const std::string before = file_bytes();
    // The key is right and the file is there, so the failure comes from these cost parameters. It
    // gets a fixed message, whereas the failed write further down reports its own error.
    const Env bad_cost(m_data, m_clock.clock(), qv::crypto::KdfParams{7, 1, 1});
    const auto refused =
        reset_with_recovery(bad_cost, m_session, m_active, std::nullopt, m_key, "n");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Could not reset the password.");

    {
        const FileSizeLimit full(100);
        const auto unwritten =
            reset_with_recovery(env(), m_session, m_active, std::nullopt, m_key, "n");
        ASSERT_FALSE(unwritten.ok());
        EXPECT_EQ(unwritten.error(), kFileTooLarge);
    }
    EXPECT_FALSE(is_unlocked(m_session));
    EXPECT_FALSE(active_vault_path(m_active).ok());
    EXPECT_EQ(file_bytes(), before);
    EXPECT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "old password").ok());
}

TEST_F(RecoveryTest, RegenerateReplacesTheKey) {
    ASSERT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "old password").ok());
    const auto fresh = regenerate_recovery_key(env(), m_session, m_active);
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_NE(*fresh, m_key);
    EXPECT_TRUE(is_unlocked(m_session));

    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, m_key), false);
    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, *fresh), true);
    // Resetting with the new key and then opening with p2 shows that the text handed out belongs
    // to the wrap that was saved.
    EXPECT_TRUE(reset_with_recovery(env(), m_session, m_active, std::nullopt, *fresh, "p2").ok());
    EXPECT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "p2").ok());
}

TEST_F(RecoveryTest, RegenerateWhileLockedDrawsNoKey) {
    // Put in place to count the draws: zero at the end means that a locked session is refused
    // before a key is made.
    const RandomThatGivesOut counting;
    const auto locked = regenerate_recovery_key(env(), m_session, m_active);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error(), "Vault is locked.");
    EXPECT_EQ(counting.calls(), 0);
}

TEST_F(RecoveryTest, RegenerateWithoutRandomnessKeepsTheOldKey) {
    ASSERT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "old password").ok());
    // The vault as bytes, so the later comparison covers the wraps as well as the entries. The
    // hold is a temporary that ends with this statement and does not last through the call below.
    const auto in_memory = m_session.hold().vault()->to_bytes();
    {
        const RandomThatGivesOut broken(0);
        const auto failed = regenerate_recovery_key(env(), m_session, m_active);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), "Could not regenerate the Emergency Kit.");
    }
    EXPECT_EQ(m_session.hold().vault()->to_bytes(), in_memory);
    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, m_key), true);
}

// A new wrap that never reaches the file must not linger in memory: the
// next save of any command would otherwise store a key nobody was shown.
TEST_F(RecoveryTest, RegenerateThatCannotSavePutsThePreviousWrapBack) {
    ASSERT_TRUE(unlock_vault(env(), m_session, m_active, std::nullopt, "old password").ok());
    const auto in_memory = m_session.hold().vault()->to_bytes();
    {
        const FileSizeLimit full(100);
        // The new wrap is in the vault by the time the save is tried, so a failed write has to be
        // followed by taking it out again.
        const auto failed = regenerate_recovery_key(env(), m_session, m_active);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), kFileTooLarge);
    }
    EXPECT_EQ(m_session.hold().vault()->to_bytes(), in_memory);

    // With no path to save to, the same holds.
    m_active.replace(m_session.hold(), std::nullopt);
    // The vault is still open but has no path, and this gives the same answer as a locked session,
    // as there is no file the new key could be saved to.
    const auto no_path = regenerate_recovery_key(env(), m_session, m_active);
    ASSERT_FALSE(no_path.ok());
    EXPECT_EQ(no_path.error(), "Vault is locked.");
    EXPECT_EQ(m_session.hold().vault()->to_bytes(), in_memory);

    // The next save writes the key the user holds.
    ASSERT_TRUE(save_vault_file(m_path, *m_session.hold().vault()).ok());
    // The check reads the file just saved, so it shows that the wrap put back in memory still
    // opens with m_key.
    EXPECT_EQ(*check_recovery_key(env(), std::nullopt, m_key), true);
}

}  // namespace
