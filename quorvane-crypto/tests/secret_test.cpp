/*
 * Tests how secrets are held, wiped, drawn and fingerprinted. Keys and texts are read back after a
 * move, a destructor call or a wipe, to see that their old bytes are gone. The random tests swap
 * the library's generator for one that fails or replays given bytes. Such a swap lasts as long as
 * a local object, whose destructor puts the previous generator back, so the place where the object
 * is declared decides which draws it governs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "quorvane/crypto/fingerprint.hpp"
#include "quorvane/crypto/random.hpp"
#include "quorvane/crypto/secret.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using test::key_filled;

bool all_zero(const Key32& key) {
    return std::all_of(key.bytes().begin(), key.bytes().end(), [](auto b) { return b == 0; });
}

TEST(Key32Test, MovingLeavesTheSourceZeroed) {
    Key32 source = key_filled(0x42);
    Key32 moved(std::move(source));
    EXPECT_TRUE(all_zero(source));  // NOLINT(bugprone-use-after-move): that is the point
    EXPECT_EQ(moved, key_filled(0x42));

    Key32 assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(all_zero(moved));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned, key_filled(0x42));
}

TEST(Key32Test, DestructionZeroesTheStorage) {
    // The buffer outlives the key built in it, so its bytes can still be read after the destructor
    // has run; destroy_at ends the key without freeing anything. The loop covers sizeof(Key32), so
    // the whole object must be zero, not just the key bytes.
    alignas(Key32) std::uint8_t storage[sizeof(Key32)];
    auto* key = new (storage) Key32(key_filled(0x42));
    std::destroy_at(key);
    for (std::uint8_t b : storage) {
        EXPECT_EQ(b, 0);
    }
}

TEST(Key32Test, FromBytesTakesExactlyThirtyTwo) {
    // The empty input and the two lengths next to 32: a short input is not padded and a long one
    // is not cut.
    for (std::size_t size : {0u, 31u, 33u}) {
        const auto key = Key32::from_bytes(Bytes(size, 1));
        ASSERT_FALSE(key) << size;
        EXPECT_EQ(key.error(), CryptoError::KeyLength);
    }
    EXPECT_EQ(*Key32::from_bytes(Bytes(32, 7)), key_filled(7));
}

TEST(Key32Test, ComparesByContent) {
    Key32 a = key_filled(1);
    Key32 b = key_filled(1);
    EXPECT_EQ(a, b);
    // Only the last byte differs, so a comparison that stopped early would still call the keys
    // equal.
    b.data()[31] = 2;
    EXPECT_FALSE(a == b);
    // The shorter input is a prefix of the longer one; the lengths alone make them unequal.
    EXPECT_FALSE(constant_time_equal(Bytes{1, 2}, Bytes{1, 2, 3}));
    EXPECT_TRUE(constant_time_equal(Bytes{}, Bytes{}));
}

TEST(SecureWipeTest, WipingATextZeroesItsBytes) {
    std::string secret = "correct horse battery staple, and more than fits inline";
    secure_wipe(secret);
    EXPECT_EQ(secret, std::string(secret.size(), '\0'));
}

// What lies in the buffer past the text's end: the tail of a longer text it
// once held, or the inline bytes of one that was moved away.
TEST(SecureWipeTest, BytesPastTheEndAreZeroedToo) {
    std::string shrunk = "a long passphrase that lives on the heap, not inline";
    // Shrinking sets the length to 3 but keeps the buffer, so the rest of the passphrase stays
    // behind the new end.
    shrunk.resize(3);
    std::string moved_from = "short secret";
    const std::string taken = std::move(moved_from);
    ASSERT_EQ(taken, "short secret");
    for (std::string* text : {&shrunk, &moved_from}) {
        const std::size_t length = text->size();
        secure_wipe(*text);
        EXPECT_EQ(text->size(), length);
        const char* buffer = text->data();
        EXPECT_TRUE(std::all_of(buffer, buffer + text->capacity(), [](char c) { return c == 0; }));
    }
}

TEST(RandomTest, GeneratorFailureIsAnErrorNotAKey) {
    const test::FailingRandom failing;
    const auto key = random_key32();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), CryptoError::Encrypt);

    // Three fill values tell the outcomes apart: 0x55 means the buffer was not touched, 0xEE is
    // what the failing generator leaves in it, and 0 means random_fill cleared it after the
    // failure.
    Bytes buffer(16, 0x55);
    EXPECT_FALSE(random_fill(buffer));
    // Whatever the generator left behind is not handed on.
    EXPECT_EQ(buffer, Bytes(16, 0));
}

TEST(RandomTest, DrawsDiffer) {
    EXPECT_FALSE(*random_key32() == *random_key32());
}

// The version and variant bits are set over whatever was drawn, and the
// token is the same text without its hyphens.
TEST(RandomTest, UuidsAndTokensAreVersion4UuidTexts) {
    struct Case {
        Bytes drawn;
        std::string_view uuid;
        std::string_view token;
    };
    const Case cases[] = {
        {Bytes(16, 0x00), "00000000-0000-4000-8000-000000000000",
         "00000000000040008000000000000000"},
        {Bytes(16, 0xff), "ffffffff-ffff-4fff-bfff-ffffffffffff",
         "ffffffffffff4fffbfffffffffffffff"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd,
          0xef},
         "01234567-89ab-4def-8123-456789abcdef",
         "0123456789ab4def8123456789abcdef"},
    };
    for (const Case& c : cases) {
        // The UUID and the token each draw 16 bytes, so the script holds the same 16 twice. In the
        // third case byte 6 turns from 0xcd into 0x4d and byte 8 from 0x01 into 0x81, in both
        // texts.
        Bytes twice = c.drawn;
        twice.insert(twice.end(), c.drawn.begin(), c.drawn.end());
        const test::ScriptedRandom scripted(twice);
        const auto uuid = random_uuid();
        const auto token = random_token();
        ASSERT_TRUE(uuid && token);
        EXPECT_EQ(*uuid, c.uuid);
        EXPECT_EQ(*token, c.token);
    }

    const test::FailingRandom failing;
    EXPECT_EQ(random_uuid().error(), CryptoError::Encrypt);
    EXPECT_EQ(random_token().error(), CryptoError::Encrypt);
}

TEST(FingerprintTest, EqualSecretsMatchOnlyUnderOneKey) {
    const auto a = Fingerprinter::create();
    const auto b = Fingerprinter::create();
    ASSERT_TRUE(a && b);
    const Bytes secret = {'h', 'u', 'n', 't', 'e', 'r', '2'};
    EXPECT_EQ(a->of(secret), a->of(Bytes(secret)));
    EXPECT_NE(a->of(secret), a->of(Bytes{'h', 'u', 'n', 't', 'e', 'r', '3'}));
    // No bytes and one zero byte are different secrets, so the length has to count as well.
    EXPECT_NE(a->of(Bytes{}), a->of(Bytes{0}));
    // Another key: nothing can be matched across the two.
    EXPECT_NE(a->of(secret), b->of(secret));
}

TEST(FingerprintTest, GeneratorFailureGivesNoFingerprinter) {
    const test::FailingRandom failing;
    const auto made = Fingerprinter::create();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), CryptoError::Encrypt);
}

TEST(ContentHasherTest, PiecesGiveTheDigestOfTheWhole) {
    // The SHA-256 known answers of FIPS 180-2 for "" and "abc".
    EXPECT_EQ(test::to_hex(ContentHasher::of(Bytes{})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // One add call for each letter: where the input is split must not show in the digest.
    ContentHasher pieces;
    for (const char c : std::string_view("abc")) {
        pieces.add(Bytes{static_cast<std::uint8_t>(c)});
    }
    EXPECT_EQ(test::to_hex(pieces.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace qv::crypto
