/*
 * Checks a password-protected vault through its public calls and through its exact bytes. Most
 * cases build a vault with cheap derivation cost, change it or patch its serialized form at fixed
 * offsets, open it again and compare contents or the precise error. The offsets rest on one
 * layout: cost numbers from 10, salt from 23, public key from 39, length-prefixed blobs from 71,
 * entry count at 237, entries or the recovery wrap from 241. A change to that layout shifts the
 * hand-patched cases too. Later cases cover stamps, tombstones, repeated names, undo and revision
 * numbers, which decide which copy of an entry wins.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

#include "quorvane/crypto/random.hpp"
#include "quorvane/crypto/vault.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using test::kCheapKdf;
using test::key_filled;
using test::to_hex;

// The one answer for a wrong password, a wrong recovery key, altered blobs and a vault that has no
// recovery wrap at all, so the error does not tell these apart.
const VaultError kDecrypt(CryptoError::Decrypt);

// The helpers below hand vaults out by value, which works by moving alone; a copy constructor
// appearing by accident would stop the build here.
static_assert(!std::is_copy_constructible_v<Vault>);
static_assert(std::is_nothrow_move_constructible_v<Vault>);
static_assert(std::is_nothrow_move_assignable_v<Vault>);

// Gives the vault itself instead of a result, so tests can use it directly. The cheap default cost
// matters because most tests derive at least once, and the loops many times.
Vault created(std::string_view password, const KdfParams& params = kCheapKdf) {
    auto vault = Vault::create(as_bytes(password), params);
    if (!vault) {
        ADD_FAILURE() << "create: " << vault.error();
        // The function has to return a Vault and has none to give. gtest's ASSERT macros need a
        // void function, so it records the failure and ends the process.
        std::abort();
    }
    // Vault cannot be copied, so the result is turned into an rvalue and its value moved out.
    return std::move(vault).value();
}

// For opens that are expected to succeed; tests of a failing open call Vault::open_with_password
// themselves and look at the error.
Vault opened(const Bytes& bytes, std::string_view password) {
    auto vault = Vault::open_with_password(bytes, as_bytes(password));
    if (!vault) {
        ADD_FAILURE() << "open: " << vault.error();
        std::abort();
    }
    return std::move(vault).value();
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One vault with the system's own cost, made once: every derivation with it
// takes a noticeable fraction of a second.
class NewVaultTest : public ::testing::Test {
protected:
    // The order matters: the first bytes are taken before the recovery key is set, the second
    // after. Both therefore come from the same salt and keys and can be compared byte for byte.
    // The shared vault keeps its recovery wrap from here on, so the tests of this fixture must
    // only read it.
    static void SetUpTestSuite() {
        s_vault.emplace(created("correct horse", kSystemKdfParams));
        s_without_recovery = s_vault->to_bytes();
        ASSERT_TRUE(s_vault->set_recovery_key(key_filled(0x52)));
        s_with_recovery = s_vault->to_bytes();
    }
    static void TearDownTestSuite() { s_vault.reset(); }

    // Optional because the vault exists only between SetUpTestSuite and TearDownTestSuite;
    // resetting it there destroys it before static destruction begins.
    static inline std::optional<Vault> s_vault;
    static inline Bytes s_without_recovery;
    static inline Bytes s_with_recovery;
};

TEST_F(NewVaultTest, Is241BytesWithoutRecoveryAnd307With) {
    EXPECT_EQ(s_without_recovery.size(), 241u);
    ASSERT_EQ(s_with_recovery.size(), 307u);
    // Setting a recovery key only appends: 4 bytes of length and 62 of wrap, 241 + 66 = 307. The
    // first 241 bytes stay as they were.
    EXPECT_EQ(Bytes(s_with_recovery.begin(), s_with_recovery.begin() + 241), s_without_recovery);
}

TEST_F(NewVaultTest, FixedBytes) {
    const Bytes& b = s_with_recovery;
    auto at = [&](std::size_t offset, std::size_t size) {
        return to_hex(ByteView(b).subspan(offset, size));
    };
    EXPECT_EQ(at(0, 8), to_hex(as_bytes("QRVNEVLT")));
    // Within these 15 bytes the cost numbers start at offsets 10, 14 and 18, four bytes each with
    // the highest first, and offset 22 is the salt length, 0x10 = 16. The cost and salt tests
    // below patch the same places.
    EXPECT_EQ(at(8, 15), "010100010000000000030000000110");
    // The lengths chain together: 0x3e = 62, so the blob at 75 ends at 137, where the next length
    // stands. 0x60 = 96, so the blob at 141 ends at 237, where the entry count stands. With no
    // entries the recovery wrap's length follows at 241.
    EXPECT_EQ(at(71, 4), "0000003e");
    EXPECT_EQ(at(137, 4), "00000060");
    EXPECT_EQ(at(237, 4), "00000000");
    EXPECT_EQ(at(241, 4), "0000003e");
    // The envelopes inside carry their own headers.
    EXPECT_EQ(at(75, 2), "0101");
    EXPECT_EQ(at(141, 2), "0102");
    EXPECT_EQ(at(245, 2), "0101");
}

TEST_F(NewVaultTest, HeaderAsCreated) {
    const VaultFile& file = s_vault->container();
    EXPECT_EQ(file.format_version(), 1);
    EXPECT_EQ(file.kdf_params(), kSystemKdfParams);
    EXPECT_EQ(file.salt().size(), 16u);
    EXPECT_EQ(file.wrapped_identity().size(), 62u);
    EXPECT_EQ(file.sealed_vault_key().size(), 96u);
    EXPECT_TRUE(file.entries().empty());
}

TEST_F(NewVaultTest, OpensWithThePasswordAndTheRecoveryKey) {
    const Vault by_password = opened(s_without_recovery, "correct horse");
    EXPECT_TRUE(by_password.container().entries().empty());
    // Opening and writing back must reproduce the input exactly; a reader that normalized anything
    // would show up here.
    EXPECT_EQ(by_password.to_bytes(), s_without_recovery);

    const auto by_recovery = Vault::open_with_recovery_key(s_with_recovery, key_filled(0x52));
    ASSERT_TRUE(by_recovery);
    EXPECT_EQ(by_recovery->to_bytes(), s_with_recovery);

    // The password differs in its last letter only.
    EXPECT_EQ(Vault::open_with_password(s_with_recovery, as_bytes("correct horsf")).error(),
              kDecrypt);
}

TEST(VaultCreateTest, InvalidCostIsKdf) {
    EXPECT_EQ(Vault::create(as_bytes("pw"), {7, 1, 1}).error(), VaultError(CryptoError::Kdf));
    // Memory cost counts KiB, so 2^30 asks for 1 TiB. The request has to come back as an error
    // value and not as an allocation failure that ends the program.
    EXPECT_EQ(Vault::create(as_bytes("pw"), {1 << 30, 32, 64}).error(),
              VaultError(CryptoError::Kdf));
}

TEST(VaultCreateTest, GeneratorFailureMakesNothing) {
    // Random bytes cannot be had as long as this object lives, here to the end of the test. Later
    // tests put it in a block of its own so that the generator works again afterwards.
    const test::FailingRandom failing;
    EXPECT_EQ(Vault::create(as_bytes("pw"), kCheapKdf).error(), VaultError(CryptoError::Encrypt));
}

TEST(VaultOpenTest, ReaderErrorsPassThrough) {
    // The password is the right one in both password opens, so the errors come from reading the
    // bytes alone.
    Bytes bytes = created("pw").to_bytes();
    Bytes bad_magic = bytes;
    bad_magic[0] = 'X';
    EXPECT_EQ(Vault::open_with_password(bad_magic, as_bytes("pw")).error(),
              VaultError(VaultErrorKind::BadMagic));
    EXPECT_EQ(Vault::open_with_recovery_key(bad_magic, key_filled(1)).error(),
              VaultError(VaultErrorKind::BadMagic));
    // Without entries or a recovery wrap the file ends with the four-byte entry count, so dropping
    // one byte leaves that count incomplete.
    bytes.pop_back();
    EXPECT_EQ(Vault::open_with_password(bytes, as_bytes("pw")).error(),
              VaultError(VaultErrorKind::Corrupt));
}

TEST(VaultOpenTest, CostNumbersFromTheFileAreChecked) {
    const Bytes bytes = created("pw").to_bytes();
    // The big-endian number to write, and the offset of the cost field it replaces.
    struct Case {
        std::size_t offset;
        std::uint32_t value;
    };
    // m_cost 0; m_cost of 4 TiB; 2^32-1 passes; 16 million lanes.
    for (const Case c :
         {Case{10, 0}, Case{10, 0xFFFFFFFF}, Case{14, 0xFFFFFFFF}, Case{18, 0x00FFFFFF}}) {
        Bytes patched = bytes;
        for (int i = 0; i < 4; ++i) {
            // Highest byte first: 0x00FFFFFF becomes 00 FF FF FF. The cast keeps the low eight
            // bits of each shifted value.
            patched[c.offset + i] = static_cast<std::uint8_t>(c.value >> (24 - 8 * i));
        }
        EXPECT_EQ(Vault::open_with_password(patched, as_bytes("pw")).error(),
                  VaultError(CryptoError::Kdf))
            << c.offset << " " << c.value;
    }
}

TEST(VaultOpenTest, SaltLengthFromTheFile) {
    // The same vault with its salt cut to 7 and to 8 bytes: the salt is not
    // authenticated, so both fail, but the short one already at derivation.
    const Bytes bytes = created("pw").to_bytes();
    for (std::size_t keep : {7u, 8u}) {
        // Rebuilds the file around a shorter salt: 22 bytes up to the length, the new length, the
        // first bytes of the old salt, then everything from 39 on, where the 16-byte salt ended
        // (23 + 16). Since the length agrees with what follows, the reader still finds each later
        // field.
        Bytes patched(bytes.begin(), bytes.begin() + 22);
        patched.push_back(static_cast<std::uint8_t>(keep));
        patched.insert(patched.end(), bytes.begin() + 23, bytes.begin() + 23 + keep);
        patched.insert(patched.end(), bytes.begin() + 39, bytes.end());
        EXPECT_EQ(Vault::open_with_password(patched, as_bytes("pw")).error(),
                  keep == 7 ? VaultError(CryptoError::Kdf) : kDecrypt);
    }
}

TEST(VaultOpenTest, RecoveryWrapAbsentOrEmpty) {
    const Bytes bytes = created("pw").to_bytes();
    // A vault without a recovery wrap answers just as it would to a wrong recovery key.
    EXPECT_EQ(Vault::open_with_recovery_key(bytes, key_filled(1)).error(), kDecrypt);
    Bytes empty_wrap = bytes;
    // Four zero bytes are a length of 0: the wrap is present but empty. That is a different state
    // from absent and gets a different error, since an empty blob is no envelope.
    empty_wrap.insert(empty_wrap.end(), 4, 0);
    EXPECT_EQ(Vault::open_with_recovery_key(empty_wrap, key_filled(1)).error(),
              VaultError(CryptoError::Malformed));
}

TEST(VaultOpenTest, RecoveryKeyIgnoresTheCostNumbers) {
    Vault vault = created("pw");
    ASSERT_TRUE(vault.set_recovery_key(key_filled(3)));
    Bytes bytes = vault.to_bytes();
    // CostNumbersFromTheFileAreChecked shows this same patch stopping a password open with Kdf.
    // The recovery path derives nothing from the password, so it must get past it.
    bytes[10] = bytes[11] = bytes[12] = bytes[13] = 0;  // m_cost 0
    EXPECT_TRUE(Vault::open_with_recovery_key(bytes, key_filled(3)));
    EXPECT_EQ(Vault::open_with_recovery_key(bytes, key_filled(4)).error(), kDecrypt);
}

TEST(VaultOpenTest, StoredPublicKeyIsNeitherComparedNorChanged) {
    Vault vault = created("pw");
    Bytes bytes = vault.to_bytes();
    const PublicKey real = vault.container().identity_public();
    // Offset 39, the first byte after the 16-byte salt, belongs to the stored public key. The open
    // still succeeds and the altered byte is written back as it was read.
    bytes[23 + 16] ^= 0xFF;
    Vault reopened = opened(bytes, "pw");
    EXPECT_NE(reopened.container().identity_public(), real);
    EXPECT_EQ(reopened.to_bytes(), bytes);
    // A new password writes the identity's real public key again.
    ASSERT_TRUE(reopened.set_password(as_bytes("pw2"), kCheapKdf));
    EXPECT_EQ(reopened.container().identity_public(), real);
}

TEST(VaultOpenTest, SealedKeyOfAnotherVaultDoesNotOpen) {
    // Both vaults have the same password, so the identity of the first still unwraps. It is the
    // second step, opening the vault key with that identity, that has to fail.
    const Bytes mine = created("pw").to_bytes();
    const Bytes theirs = created("pw").to_bytes();
    // Same layout: swap in the other vault's sealed vault key (offset 141).
    Bytes mixed = mine;
    std::copy(theirs.begin() + 141, theirs.begin() + 237, mixed.begin() + 141);
    EXPECT_EQ(Vault::open_with_password(mixed, as_bytes("pw")).error(), kDecrypt);
}

// The password protects the identity, the identity opens the vault key, and the vault key opens
// the entries. A new password therefore replaces the cost, the salt and the wrapped identity,
// while the sealed vault key, the entries and the recovery wrap stay valid without being encrypted
// again.
TEST(VaultKeysTest, NewPasswordKeepsTheRecoveryKey) {
    Vault vault = created("old");
    ASSERT_TRUE(vault.set_recovery_key(key_filled(9)));
    ASSERT_TRUE(vault.put("item", as_bytes("payload"), 5));
    const Bytes sealed_before = vault.container().sealed_vault_key();
    const Bytes salt_before = vault.container().salt();

    ASSERT_TRUE(vault.set_password(as_bytes("new"), {16, 2, 2}));
    EXPECT_EQ(vault.container().kdf_params(), (KdfParams{16, 2, 2}));
    EXPECT_NE(vault.container().salt(), salt_before);
    EXPECT_EQ(vault.container().sealed_vault_key(), sealed_before);
    // The version is 2 because of the put above; changing keys leaves it alone, as
    // OnlyTheLatestRecoveryKeyOpens shows with a vault still at 1.
    EXPECT_EQ(vault.container().format_version(), 2);
    const Bytes bytes = vault.to_bytes();

    EXPECT_EQ(Vault::open_with_password(bytes, as_bytes("old")).error(), kDecrypt);
    EXPECT_EQ(text(*opened(bytes, "new").get("item")), "payload");
    const auto by_recovery = Vault::open_with_recovery_key(bytes, key_filled(9));
    ASSERT_TRUE(by_recovery);
    EXPECT_EQ(text(*by_recovery->get("item")), "payload");
}

TEST(VaultKeysTest, FailedNewPasswordChangesNothing) {
    Vault vault = created("old");
    const Bytes before = vault.to_bytes();
    // Fails at derivation, while the block below fails for want of random bytes. At either point
    // nothing may have been stored yet, or the vault would be left with, say, a new salt beside
    // the old wrap and open with neither password.
    EXPECT_EQ(vault.set_password(as_bytes("new"), {7, 1, 1}).error(), VaultError(CryptoError::Kdf));
    EXPECT_EQ(vault.to_bytes(), before);
    {
        const test::FailingRandom failing;
        EXPECT_EQ(vault.set_password(as_bytes("new"), kCheapKdf).error(),
                  VaultError(CryptoError::Encrypt));
        EXPECT_EQ(vault.set_recovery_key(key_filled(1)).error(), VaultError(CryptoError::Encrypt));
    }
    EXPECT_EQ(vault.to_bytes(), before);
    EXPECT_TRUE(Vault::open_with_password(before, as_bytes("old")));
}

TEST(VaultKeysTest, OnlyTheLatestRecoveryKeyOpens) {
    Vault vault = created("pw");
    ASSERT_TRUE(vault.set_recovery_key(key_filled(1)));
    ASSERT_TRUE(vault.set_recovery_key(key_filled(2)));
    // Setting recovery keys does not touch the entry format, so a vault without stamped entries
    // remains at version 1.
    EXPECT_EQ(vault.container().format_version(), 1);
    const Bytes bytes = vault.to_bytes();
    EXPECT_EQ(Vault::open_with_recovery_key(bytes, key_filled(1)).error(), kDecrypt);
    EXPECT_TRUE(Vault::open_with_recovery_key(bytes, key_filled(2)));
    EXPECT_TRUE(Vault::open_with_password(bytes, as_bytes("pw")));
}

TEST(VaultKeysTest, RestoredWrapOpensWithThePreviousKeyAgain) {
    Vault vault = created("pw");
    // Read before any recovery key is set, so it stands for having none; it is handed back at the
    // end to remove the wrap.
    const auto none = vault.container().recovery_wrapped_identity();
    ASSERT_TRUE(vault.set_recovery_key(key_filled(1)));
    const auto first = vault.container().recovery_wrapped_identity();
    const Bytes with_first = vault.to_bytes();

    ASSERT_TRUE(vault.set_recovery_key(key_filled(2)));
    vault.restore_recovery_wrap(std::optional<Bytes>(first));
    // Byte equality shows that the recovery wrap was the only thing the second key had changed.
    EXPECT_EQ(vault.to_bytes(), with_first);
    EXPECT_TRUE(Vault::open_with_recovery_key(with_first, key_filled(1)));
    EXPECT_EQ(Vault::open_with_recovery_key(vault.to_bytes(), key_filled(2)).error(), kDecrypt);

    // A vault that had no recovery wrap goes back to having none.
    vault.restore_recovery_wrap(std::optional<Bytes>(none));
    EXPECT_FALSE(vault.container().recovery_wrapped_identity().has_value());
    EXPECT_EQ(Vault::open_with_recovery_key(vault.to_bytes(), key_filled(1)).error(), kDecrypt);
    EXPECT_TRUE(Vault::open_with_password(vault.to_bytes(), as_bytes("pw")));
}

TEST(VaultEntriesTest, PutStampsAndSwitchesToVersion2) {
    Vault vault = created("pw");
    const auto first = vault.put("n", as_bytes("one"), 10);
    ASSERT_TRUE(first);
    // The result tells whether a live entry was replaced: false for the first put of a name, true
    // for the second.
    EXPECT_FALSE(*first);
    EXPECT_EQ(vault.container().format_version(), 2);
    const auto second = vault.put("n", as_bytes("two"), 20);
    ASSERT_TRUE(second);
    EXPECT_TRUE(*second);
    ASSERT_EQ(vault.container().entries().size(), 1u);
    EXPECT_EQ(vault.container().entries()[0].stamp, 20u);
    EXPECT_EQ(text(*vault.get("n")), "two");
}

TEST(VaultEntriesTest, PutRevivesATombstoneWithTheNewStamp) {
    Vault vault = created("pw");
    ASSERT_TRUE(vault.put("n", as_bytes("one"), 10));
    vault.container().tombstone("n", 15);
    const auto revived = vault.put("n", as_bytes("two"), 20);
    ASSERT_TRUE(revived);
    // The tombstone is reused, so the entry count stays the same, yet put reports false because no
    // live entry was replaced. put_unstamped answers true in the same situation.
    EXPECT_FALSE(*revived);
    EXPECT_EQ(vault.container().entries()[0].stamp, 20u);
    EXPECT_FALSE(vault.container().entries()[0].deleted);
    EXPECT_EQ(text(*vault.get("n")), "two");
}

TEST(VaultEntriesTest, ALocalWriteIsStampedAboveTheVersionItReplaces) {
    // The clock asks for `wanted`; the entry holds `held` (a copy whose clock
    // runs ahead wrote it, or a write of this same millisecond).
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t kNow = 1'700'000'000'000;
    // A hundred years of 365.25 days in milliseconds: 36,525 days of 86,400,000 each.
    constexpr std::uint64_t kCentury = kNow + 3'155'760'000'000;
    struct Case {
        const char* what;
        std::uint64_t held;
        std::uint64_t wanted;
        std::uint64_t expected;
    };
    // The new stamp is the larger of the time asked for and the held stamp plus one. Without the
    // plus one, a local edit over an entry with an equal or later stamp would lose to the very
    // version it replaced when copies are merged. At the top of the 64-bit range adding one would
    // wrap to 0, so the stamp stays.
    const Case cases[] = {
        {"an older version: the time now", kNow - 5, kNow, kNow},
        {"the same millisecond: one above", kNow, kNow, kNow + 1},
        {"a century ahead: one above it", kCentury, kNow, kCentury + 1},
        {"at the top of the range: stays there", kTop, kNow, kTop},
    };
    using Write = std::function<void(Vault&, std::uint64_t)>;
    const std::pair<const char*, Write> writes[] = {
        {"put", [](Vault& v, std::uint64_t now) { ASSERT_TRUE(v.put("n", as_bytes("new"), now)); }},
        {"tombstone", [](Vault& v, std::uint64_t now) { v.container().tombstone("n", now); }},
    };
    // put and tombstone must follow the same stamp rule, so both run through all four cases, each
    // on a fresh vault.
    for (const auto& [write_name, write] : writes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(write_name) + ": " + c.what);
            Vault vault = created("pw");
            ASSERT_TRUE(vault.put("n", as_bytes("old"), c.held));
            write(vault, c.wanted);
            ASSERT_EQ(vault.container().entries().size(), 1u);
            EXPECT_EQ(vault.container().entries()[0].stamp, c.expected);
        }
    }
    // A tombstone brought back to life is stamped above its deletion.
    {
        Vault vault = created("pw");
        ASSERT_TRUE(vault.put("n", as_bytes("old"), kCentury));
        vault.container().tombstone("n", kNow);
        ASSERT_TRUE(vault.put("n", as_bytes("back"), kNow));
        // Two steps above the first write: the tombstone asked for the earlier kNow and got
        // kCentury + 1, and the put over it got one more.
        EXPECT_EQ(vault.container().entries()[0].stamp, kCentury + 2);
    }
    // A name not there yet takes the stamp asked for.
    Vault vault = created("pw");
    ASSERT_TRUE(vault.put("new", as_bytes("x"), kNow));
    // A tombstone for a name the vault never held still creates an entry, here the second one.
    vault.container().tombstone("gone", kNow);
    EXPECT_EQ(vault.container().entries()[0].stamp, kNow);
    EXPECT_EQ(vault.container().entries()[1].stamp, kNow);
}

TEST(VaultEntriesTest, PutUnstampedKeepsStampAndVersion) {
    Vault vault = created("pw");
    const auto appended = vault.put_unstamped("n", as_bytes("one"));
    ASSERT_TRUE(appended);
    EXPECT_FALSE(*appended);
    // With no stamp to store, the vault can stay at version 1, and the stamp reads as 0.
    EXPECT_EQ(vault.container().format_version(), 1);
    EXPECT_EQ(vault.container().entries()[0].stamp, 0u);

    // This put moves the vault to version 2, so the next steps check that put_unstamped leaves an
    // existing stamp as it is: 33 from the put, then 44 from the tombstone.
    ASSERT_TRUE(vault.put("m", as_bytes("x"), 33));
    const auto replaced = vault.put_unstamped("m", as_bytes("y"));
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(*replaced);
    EXPECT_EQ(vault.container().entries()[1].stamp, 33u);

    vault.container().tombstone("m", 44);
    const auto revived = vault.put_unstamped("m", as_bytes("z"));
    ASSERT_TRUE(revived);
    EXPECT_TRUE(*revived);
    EXPECT_EQ(vault.container().entries()[1].stamp, 44u);  // the stamp of its deletion
    EXPECT_FALSE(vault.container().entries()[1].deleted);
    EXPECT_EQ(text(*vault.get("m")), "z");
}

TEST(VaultEntriesTest, EntrySizesAsWritten) {
    Vault vault = created("pw");
    ASSERT_TRUE(vault.put_unstamped("abc", Bytes(10, 1)));
    // A version-1 entry takes 102 bytes beyond its name and plaintext, 3 and 10 bytes here.
    // Version 2 adds 9, which are an eight-byte stamp and a one-byte deleted flag: 111.
    EXPECT_EQ(vault.to_bytes().size(), 241u + 3 + 10 + 102);
    ASSERT_TRUE(vault.put("abc", Bytes(10, 1), 1));
    EXPECT_EQ(vault.to_bytes().size(), 241u + 3 + 10 + 111);
}

TEST(VaultEntriesTest, GetOfADeletedNameIsNotFound) {
    Vault source = created("pw");
    ASSERT_TRUE(source.put_unstamped("n", as_bytes("live one")));
    // Opened again so that the tombstone falls on an entry that was read from bytes and not on one
    // just made.
    Vault vault = opened(source.to_bytes(), "pw");
    EXPECT_EQ(vault.get("missing").error(), VaultError(VaultErrorKind::NotFound));
    vault.container().tombstone("n", 1);
    EXPECT_EQ(vault.get("n").error(), VaultError(VaultErrorKind::NotFound));
}

// A file from elsewhere may hold a name twice: here its tombstone (stamp 1)
// and then a live copy, appended by hand. The newer of the two decides what
// the name reads as and what a write of it replaces.
TEST(VaultEntriesTest, ARepeatedNameReadsAsItsNewerEntry) {
    Vault source = created("pw");
    ASSERT_TRUE(source.put_unstamped("n", as_bytes("live one")));
    const VaultEntry original = source.container().entries()[0];
    // The same vault with its entry deleted. It shares the vault key with the source, so the blobs
    // saved in `original` still decrypt once they are put back.
    Vault deleted = opened(source.to_bytes(), "pw");
    deleted.container().tombstone("n", 1);
    const auto with_live_copy = [&](std::uint64_t stamp) {
        // Appending works because this vault has no recovery wrap: the entries end the file, so
        // the added bytes are read as the next entry.
        Bytes repeated = deleted.to_bytes();
        const std::size_t count_at = 237;
        // The count is four bytes, highest first, so its lowest byte is at 237 + 3 = 240. It goes
        // from 1 to 2 to cover the appended copy.
        repeated[count_at + 3] = 2;
        auto u32 = [&](std::size_t v) {
            for (int i = 3; i >= 0; --i)
                repeated.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        // The entry in file order: a two-byte name length (0, 1), the name, the wrapped key and
        // the ciphertext each after a four-byte length, an eight-byte stamp, and the deleted flag.
        repeated.push_back(0);
        repeated.push_back(1);
        repeated.push_back('n');
        u32(original.wrapped_key.size());
        repeated.insert(repeated.end(), original.wrapped_key.begin(), original.wrapped_key.end());
        u32(original.ciphertext.size());
        repeated.insert(repeated.end(), original.ciphertext.begin(), original.ciphertext.end());
        // The helper writes four bytes, so the stamp goes out as its upper half and then its lower
        // half.
        u32(static_cast<std::size_t>(stamp >> 32));
        u32(static_cast<std::size_t>(stamp & 0xFFFFFFFF));
        repeated.push_back(0);
        return opened(repeated, "pw");
    };

    // Stamp 0 is below the tombstone's 1, so the deletion stands. Although the file lists two
    // entries, the reader keeps just one per name.
    const Vault older_copy = with_live_copy(0);
    ASSERT_EQ(older_copy.container().entries().size(), 1u);
    EXPECT_EQ(older_copy.get("n").error(), VaultError(VaultErrorKind::NotFound));

    Vault newer_copy = with_live_copy(2);
    ASSERT_EQ(newer_copy.container().entries().size(), 1u);
    EXPECT_EQ(text(*newer_copy.get("n")), "live one");
    // A write replaces that one entry, and nothing older shows through.
    EXPECT_TRUE(*newer_copy.put("n", as_bytes("edited"), 5));
    const Vault reread = opened(newer_copy.to_bytes(), "pw");
    ASSERT_EQ(reread.container().entries().size(), 1u);
    EXPECT_EQ(text(*reread.get("n")), "edited");
}

TEST(VaultEntriesTest, CopiedCiphertextDoesNotDecrypt) {
    Vault vault = created("pw");
    ASSERT_TRUE(vault.put_unstamped("a", as_bytes("alpha")));
    ASSERT_TRUE(vault.put_unstamped("b", as_bytes("bravo")));
    // Two version-1 entries of 108 bytes each from offset 241; give b the
    // blobs of a (everything after the two-byte length and the name).
    Bytes bytes = vault.to_bytes();
    // Each entry is 102 bytes plus a one-letter name and five letters of text, 108 in all, so b
    // starts at 349. Less the two length bytes and the name, 105 remain. The two texts must be
    // equally long for the copy to fit.
    const std::size_t a_at = 241, b_at = 241 + 108, blobs = 105;
    std::copy_n(bytes.begin() + a_at + 3, blobs, bytes.begin() + b_at + 3);
    const Vault swapped = opened(bytes, "pw");
    EXPECT_EQ(text(*swapped.get("a")), "alpha");
    // The wrapped key and the ciphertext moved together and belong to this vault's key, yet they
    // fail under b: the blobs are bound to their entry.
    EXPECT_EQ(swapped.get("b").error(), kDecrypt);
}

TEST(VaultEntriesTest, SamePlaintextTwiceGivesNewBytes) {
    Vault vault = created("pw");
    ASSERT_TRUE(vault.put_unstamped("n", as_bytes("same")));
    const VaultEntry before = vault.container().entries()[0];
    ASSERT_TRUE(vault.put_unstamped("n", as_bytes("same")));
    const VaultEntry after = vault.container().entries()[0];
    // The wrapped key differs too, so a rewrite makes both blobs anew. Equal texts cannot be
    // recognized by comparing two saves.
    EXPECT_NE(before.wrapped_key, after.wrapped_key);
    EXPECT_NE(before.ciphertext, after.ciphertext);
}

TEST(VaultEntriesTest, NamesTheFileCannotCarryAreRefused) {
    Vault vault = created("pw");
    // The name length has two bytes in the file, so 65,535 (0xFFFF) is the longest that fits;
    // 65,536 would be written as 0.
    const std::string widest(65'535, 'w');
    const std::string too_wide(65'536, 'w');
    ASSERT_TRUE(vault.put_unstamped(widest, as_bytes("fits")));
    EXPECT_EQ(vault.put_unstamped(too_wide, as_bytes("x")).error(),
              VaultError(CryptoError::Encrypt));
    EXPECT_EQ(vault.put(too_wide, as_bytes("x"), 1).error(), VaultError(CryptoError::Encrypt));
    // An overlong two-byte form of the zero character, which is not valid UTF-8. Length is no
    // issue here; the encoding alone is refused.
    EXPECT_EQ(vault.put("\xC0\x80", as_bytes("x"), 1).error(), VaultError(CryptoError::Encrypt));
    // The put that failed still switched the version, and nothing else.
    EXPECT_EQ(vault.container().format_version(), 2);
    EXPECT_EQ(vault.container().entries().size(), 1u);
    const Vault reopened = opened(vault.to_bytes(), "pw");
    EXPECT_EQ(text(*reopened.get(widest)), "fits");
}

TEST(VaultEntriesTest, GeneratorFailureChangesNoEntry) {
    Vault vault = created("pw");
    ASSERT_TRUE(vault.put_unstamped("n", as_bytes("kept")));
    const Bytes before = vault.to_bytes();
    {
        const test::FailingRandom failing;
        // Both ways of writing are tried, replacing an entry and appending one. Neither may leave
        // a half-made entry behind.
        EXPECT_EQ(vault.put_unstamped("n", as_bytes("lost")).error(),
                  VaultError(CryptoError::Encrypt));
        EXPECT_EQ(vault.put_unstamped("new", as_bytes("lost")).error(),
                  VaultError(CryptoError::Encrypt));
    }
    EXPECT_EQ(vault.to_bytes(), before);
    EXPECT_EQ(text(*vault.get("n")), "kept");
}

TEST(VaultEntriesTest, ReaderAnswersAsGetDoes) {
    Vault vault = created("pw");
    const std::string longer(5'000, 'L');
    ASSERT_TRUE(vault.put_unstamped("a", as_bytes("alpha")));
    ASSERT_TRUE(vault.put_unstamped("long", as_bytes(longer)));
    ASSERT_TRUE(vault.put_unstamped("gone", as_bytes("deleted")));
    vault.container().tombstone("gone", 5);
    // Entries whose blobs were never made with this vault's key.
    test::RawFile foreign;
    // The first entry has blobs that this key does not open, the second has empty ones. They fail
    // at different points, and the reader must report the same error as get for each.
    foreign.entries = {test::live("wrong key", 9), test::live("no envelope", 9, {}, {})};
    vault.container().merge(test::parsed(foreign.bytes()));

    EntryReader reader(vault);
    // Long before short before long: the reused buffer keeps nothing over.
    for (const std::string_view name :
         {"a", "long", "a", "gone", "missing", "wrong key", "no envelope", "long"}) {
        const auto expected = vault.get(name);
        const auto read = reader.get(name);
        // Success is compared first, because the branches below read either the value or the error
        // of both results.
        ASSERT_EQ(read.ok(), expected.ok()) << name;
        if (expected) {
            // Copied into Bytes and compared before the next call, since the reader uses its
            // buffer again for the next name.
            EXPECT_EQ(Bytes(read->begin(), read->end()), *expected) << name;
        } else {
            EXPECT_EQ(read.error(), expected.error()) << name;
        }
    }
}

// Runs each change twice on the same vault. First it is undone, and the bytes and revisions must
// match a copy taken before. Then it is kept, and the outcome must match a second vault that went
// through the change without begin_changes.
TEST(VaultEntriesTest, UndoneChangesLeaveTheContainerAsItWasAndKeptOnesStay) {
    const auto newer = [] {
        test::RawFile other;
        other.entries = {test::live("b", 999), test::live("merged", 999)};
        return test::parsed(other.bytes());
    };
    // Between them these cover entries added, replaced, deleted, removed and merged, and changed
    // keys, so undo has to restore more than the entry list.
    const std::vector<std::pair<const char*, std::function<void(Vault&)>>> changes = {
        {"a new entry", [](Vault& v) { ASSERT_TRUE(v.put("new", as_bytes("x"), 20)); }},
        {"an entry read from the file rewritten",
         [](Vault& v) { ASSERT_TRUE(v.put("a", as_bytes("x"), 20)); }},
        {"an entry made since the file rewritten twice",
         [](Vault& v) {
             ASSERT_TRUE(v.put("c", as_bytes("x"), 20));
             ASSERT_TRUE(v.put_unstamped("c", as_bytes("y")));
         }},
        {"tombstones",
         [](Vault& v) {
             v.container().tombstone("a", 30);
             v.container().tombstone("never", 30);
         }},
        {"a removal between writes",
         [](Vault& v) {
             ASSERT_TRUE(v.put("c", as_bytes("x"), 20));
             ASSERT_TRUE(v.put("new", as_bytes("x"), 20));
             // Removing a and c moves the entries behind them, and the writes that follow land at
             // the new positions. Undo must still bring back the original order.
             v.container().remove("a");
             v.container().remove("c");
             ASSERT_TRUE(v.put("b", as_bytes("x"), 20));
             ASSERT_TRUE(v.put("new2", as_bytes("x"), 20));
         }},
        {"a merge", [&](Vault& v) { v.container().merge(newer()); }},
        {"a new password and recovery key",
         [](Vault& v) {
             ASSERT_TRUE(v.set_password(as_bytes("b"), kCheapKdf));
             ASSERT_TRUE(v.set_recovery_key(test::key_filled(3)));
         }},
    };
    // Revisions are not visible in the bytes, so they are gathered separately: one per name, empty
    // where there is no live entry, and the one for all entries last.
    const auto revisions = [](const VaultFile& file) {
        std::vector<std::optional<std::uint64_t>> out;
        for (const char* name : {"a", "b", "c", "new", "new2", "merged", "never"}) {
            out.push_back(file.revision_of(name));
        }
        out.push_back(file.entries_revision());
        return out;
    };
    for (const auto& [what, change] : changes) {
        // Entries of the file as read (views of its bytes) and one made since.
        test::RawFile raw;
        raw.entries = {test::live("a", 1), test::live("b", 1), test::live("c", 1)};
        Vault made = created("pw");
        made.container().merge(test::parsed(raw.bytes()));
        // Writing and opening again turns the merged entries into ones read from a file; only the
        // c written next is made in memory.
        Vault vault = Vault::open_with_password(made.to_bytes(), as_bytes("pw")).value();
        ASSERT_TRUE(vault.put("c", as_bytes("made here"), 5));
        const VaultFile before = vault.container();

        vault.container().begin_changes();
        change(vault);
        vault.container().undo_changes();
        EXPECT_EQ(vault.container().to_bytes(), before.to_bytes()) << what;
        EXPECT_EQ(revisions(vault.container()), revisions(before)) << what;
        EXPECT_EQ(vault.get("c").value(),
                  Bytes(as_bytes("made here").begin(), as_bytes("made here").end()))
            << what;

        // Kept, the changes stand as they do without begin_changes.
        Vault plain = Vault::open_with_password(vault.to_bytes(), as_bytes("pw")).value();
        change(plain);
        vault.container().begin_changes();
        change(vault);
        vault.container().keep_changes();
        // Sizes, names and plaintexts are compared, not bytes: each vault encrypts with its own
        // random values, so equal changes still give different files.
        EXPECT_EQ(vault.container().entries().size(), plain.container().entries().size()) << what;
        const auto names = vault.container().names();
        EXPECT_EQ(names, plain.container().names()) << what;
        // The entries from the raw file do not decrypt with this vault's key, so a failed read
        // becomes an empty value and both sides can still be compared.
        const auto read = [](const Vault& v, std::string_view name) {
            auto plaintext = v.get(name);
            return plaintext ? std::optional<Bytes>(*plaintext) : std::nullopt;
        };
        for (const std::string_view name : names) {
            EXPECT_EQ(read(vault, name), read(plain, name)) << what << " " << name;
        }
        // Nothing of the changes is taken back later.
        vault.container().undo_changes();
        EXPECT_EQ(vault.container().names(), names) << what;
    }
}

// A revision lets a caller notice that an earlier read is out of date. It must move when the
// entry's contents do, and stay when other entries or the keys change. entries_revision moves with
// a change to any entry.
TEST(VaultEntriesTest, RevisionChangesExactlyWithWhatGetReads) {
    struct Case {
        const char* what;
        std::function<void(Vault&)> change;
        bool changes_n;
        bool changes_entries;  // entries_revision
    };
    // The vault below holds n with stamp 10, so a copy stamped 1 loses the merge and changes
    // nothing, while one stamped 999 replaces the entry.
    const auto older = [] {
        test::RawFile other;
        other.entries = {test::live("n", 1)};
        return test::parsed(other.bytes());
    };
    const auto newer = [] {
        test::RawFile other;
        other.entries = {test::live("n", 999)};
        return test::parsed(other.bytes());
    };
    const std::vector<Case> cases = {
        {"put under the name", [](Vault& v) { ASSERT_TRUE(v.put("n", as_bytes("x"), 20)); }, true,
         true},
        {"put_unstamped under the name",
         [](Vault& v) { ASSERT_TRUE(v.put_unstamped("n", as_bytes("x"))); }, true, true},
        {"merge of a newer copy", [&](Vault& v) { v.container().merge(newer()); }, true, true},
        {"merge of an older copy", [&](Vault& v) { v.container().merge(older()); }, false, false},
        {"put under another name", [](Vault& v) { ASSERT_TRUE(v.put("other", as_bytes("x"), 20)); },
         false, true},
        {"removal of an earlier entry", [](Vault& v) { v.container().remove("first"); }, false,
         true},
        {"tombstone of another name", [](Vault& v) { v.container().tombstone("first", 30); }, false,
         true},
        {"new password", [](Vault& v) { ASSERT_TRUE(v.set_password(as_bytes("b"), kCheapKdf)); },
         false, false},
    };
    for (const Case& c : cases) {
        Vault vault = created("pw");
        ASSERT_TRUE(vault.put("first", as_bytes("1"), 10));
        // Placed after "first" on purpose: removing that entry moves n to another position, which
        // must not count as a change to n.
        ASSERT_TRUE(vault.put("n", as_bytes("2"), 10));
        const auto before = vault.container().revision_of("n");
        ASSERT_TRUE(before) << c.what;
        const std::uint64_t entries_before = vault.container().entries_revision();
        // Taken before the change to show that a copied container keeps its own revisions when the
        // original moves on.
        const VaultFile copy = vault.container();
        c.change(vault);
        EXPECT_EQ(vault.container().entries_revision() != entries_before, c.changes_entries)
            << c.what;
        EXPECT_EQ(copy.entries_revision(), entries_before) << c.what;
        const auto after = vault.container().revision_of("n");
        ASSERT_TRUE(after) << c.what;
        EXPECT_EQ(*after != *before, c.changes_n) << c.what;
        // A copy stands for the same contents as long as it is not changed.
        EXPECT_EQ(copy.revision_of("n"), before) << c.what;
    }

    Vault vault = created("pw");
    ASSERT_TRUE(vault.put("n", as_bytes("2"), 10));
    const auto live = vault.container().revision_of("n");
    vault.container().tombstone("n", 11);
    // A deleted name has no revision, just like one that was never there.
    EXPECT_EQ(vault.container().revision_of("n"), std::nullopt);
    ASSERT_TRUE(vault.put_unstamped("n", as_bytes("back")));
    // Coming back to life gives a new number. Were the old one used again, a caller holding it
    // would take the earlier contents for current.
    EXPECT_NE(vault.container().revision_of("n"), live);
    EXPECT_EQ(vault.container().revision_of("missing"), std::nullopt);
}

TEST(VaultLifetimeTest, LivesInAnOptionalAndMoves) {
    std::optional<Vault> session;
    session.emplace(created("pw"));
    ASSERT_TRUE(session->put_unstamped("n", as_bytes("v")));
    Vault taken = std::move(*session);
    // The moved-from vault is destroyed before the read, so the entry can only come from what the
    // move handed over.
    session.reset();
    EXPECT_EQ(text(*taken.get("n")), "v");
}

}  // namespace
}  // namespace qv::crypto
