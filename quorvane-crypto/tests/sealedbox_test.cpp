/*
 * Checks the public-key side of the vault: the X25519 primitive against published vectors, the
 * sealed box that carries a 32-byte key to a recipient, and the wrapping of an identity under a
 * key. The layers build on each other: a sealed box takes its key from an X25519 exchange with a
 * fresh ephemeral pair, then encrypts an envelope under that key. Much of the checking concerns
 * which error comes back, since damaged structure, failed decryption and a wrong key length are
 * reported apart.
 */
#include <gtest/gtest.h>

#include "primitives.hpp"
#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/labels.hpp"
#include "quorvane/crypto/sealedbox.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using test::hex;
using test::key_filled;
using test::key_of;
using test::to_hex;

// The text must not decode to more bytes than a key holds, because the copy does not check; a
// shorter one would leave zeros at the end.
PublicKey public_of(std::string_view hex_text) {
    PublicKey key{};
    const Bytes bytes = hex(hex_text);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

struct X25519Case {
    const char* scalar;
    const char* u;
    const char* out;
};

// RFC 7748, section 5.2.
TEST(X25519Test, Rfc7748FunctionVectors) {
    const X25519Case cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    // These scalars are not clamped either, so x25519 has to do it: the first begins with 0xA5,
    // whose low three bits are cleared to give 0xA0. The second u has its top bit set, which must
    // be ignored.
    for (const X25519Case& c : cases) {
        Key32 out;
        ASSERT_TRUE(detail::x25519(key_of(c.scalar), public_of(c.u), out));
        EXPECT_EQ(to_hex(out.bytes()), c.out);
    }
}

// RFC 7748, section 6.1. The published secrets are not clamped; the pair is
// made from them as they stand and must still give the published public keys.
TEST(X25519Test, Rfc7748AliceAndBob) {
    const Key32 alice_secret =
        key_of("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Key32 bob_secret =
        key_of("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const auto alice = IdentityKeyPair::from_secret(alice_secret);
    const auto bob = IdentityKeyPair::from_secret(bob_secret);
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ(to_hex(alice->public_key),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(to_hex(bob->public_key),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    // The secret is kept as given, not clamped.
    EXPECT_EQ(alice->secret_key, alice_secret);

    Key32 k1, k2;
    ASSERT_TRUE(detail::x25519(alice->secret_key, bob->public_key, k1));
    ASSERT_TRUE(detail::x25519(bob->secret_key, alice->public_key, k2));
    EXPECT_EQ(to_hex(k1.bytes()),
              "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(k1, k2);
}

TEST(X25519Test, LowOrderPointGivesNoSharedSecret) {
    // The output starts as 0x99 bytes so that the last check means something: on failure the
    // function must also reset it, leaving no stale key for a caller that misses the result.
    Key32 out = key_filled(0x99);
    EXPECT_FALSE(detail::x25519(key_filled(0x42), PublicKey{}, out));
    EXPECT_EQ(out, Key32());
}

class SealedBoxTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so each has its own recipient.
    IdentityKeyPair recipient = *IdentityKeyPair::generate();
    Key32 value = key_filled(0x5E);

    // A box whose inner envelope holds `inner` under the right sealed-box key.
    Bytes box_holding(ByteView inner) const {
        const auto ephemeral = *IdentityKeyPair::generate();
        Key32 shared;
        EXPECT_TRUE(detail::x25519(ephemeral.secret_key, recipient.public_key, shared));
        // The key depends on both public keys as well as the shared secret, and all three must
        // match what the opener computes. Otherwise decryption would fail before the inner length
        // is looked at.
        const auto key = *derive_seal_key(shared, ephemeral.public_key, recipient.public_key);
        const auto body = *aead_encrypt(key, inner, as_bytes(kSealedLabel));
        // The layout is two header bytes, the 32-byte ephemeral public key, then the envelope.
        // seal_to takes a whole Key32, so a box with an inner value of another length has to be
        // put together by hand.
        Bytes box = {0x01, 0x02};
        box.insert(box.end(), ephemeral.public_key.begin(), ephemeral.public_key.end());
        box.insert(box.end(), body.begin(), body.end());
        return box;
    }
};

TEST_F(SealedBoxTest, SealsAndOpens) {
    const auto a = seal_to(recipient, value);
    const auto b = seal_to(recipient, value);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), kSealedBoxSize);
    EXPECT_EQ((*a)[0], 0x01);
    EXPECT_EQ((*a)[1], 0x02);
    EXPECT_NE(*a, *b);  // fresh ephemeral key and nonce
    EXPECT_EQ(*open_sealed(recipient, *a), value);
    EXPECT_EQ(*open_sealed(recipient, *b), value);
}

TEST_F(SealedBoxTest, OpeningErrors) {
    const Bytes good = *seal_to(recipient, value);
    struct Case {
        const char* what;
        Bytes box;
        CryptoError error;
    };
    std::vector<Case> cases;
    // 34 is 2 header bytes plus 32 of ephemeral key, so each of these lengths ends before the
    // envelope begins.
    for (std::size_t size = 0; size < 34; ++size) {
        cases.push_back(
            {"short", Bytes(good.begin(), good.begin() + size), CryptoError::Malformed});
    }
    Bytes header11 = good;
    header11[1] = 0x01;
    cases.push_back({"header 01 01", header11, CryptoError::Malformed});
    // These boxes decrypt correctly, and the error comes from the length of what was inside.
    cases.push_back({"inner 31 bytes", box_holding(Bytes(31, 7)), CryptoError::KeyLength});
    cases.push_back({"inner 33 bytes", box_holding(Bytes(33, 7)), CryptoError::KeyLength});
    cases.push_back(
        {"inner envelope cut", Bytes(good.begin(), good.begin() + 40), CryptoError::Malformed});
    // Bytes 2 to 33 are the ephemeral key. Zeroed, they give no shared secret, and that is
    // reported as Decrypt, just like a wrong key.
    Bytes zero_ephemeral = good;
    std::fill(zero_ephemeral.begin() + 2, zero_ephemeral.begin() + 34, 0);
    cases.push_back({"low-order ephemeral key", zero_ephemeral, CryptoError::Decrypt});
    Bytes altered = good;
    // Byte 10 lies inside the ephemeral key, so the envelope is intact but the opener derives a
    // different key for it.
    altered[10] ^= 1;
    cases.push_back({"ephemeral key altered", altered, CryptoError::Decrypt});
    for (const Case& c : cases) {
        const auto opened = open_sealed(recipient, c.box);
        ASSERT_FALSE(opened) << c.what << " " << c.box.size();
        EXPECT_EQ(opened.error(), c.error) << c.what << " " << c.box.size();
    }
    EXPECT_EQ(open_sealed(*IdentityKeyPair::generate(), good).error(), CryptoError::Decrypt);
}

TEST(IdentityTest, WrapAndUnwrap) {
    const auto identity = *IdentityKeyPair::generate();
    const Key32 kek = key_filled(0x4B);
    const auto wrapped = wrap_identity(identity, kek);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->envelope.size(), 62u);
    EXPECT_EQ(wrapped->public_key, identity.public_key);
    const auto unwrapped = unwrap_identity(wrapped->envelope, kek);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(unwrapped->secret_key, identity.secret_key);
    // The 62-byte envelope is too small for two 32-byte keys, so the public key has to be computed
    // again from the secret.
    EXPECT_EQ(unwrapped->public_key, identity.public_key);

    EXPECT_EQ(unwrap_identity(wrapped->envelope, key_filled(0x4C)).error(), CryptoError::Decrypt);
    EXPECT_EQ(unwrap_identity(Bytes(13, 1), kek).error(), CryptoError::Malformed);
    // Encrypted under the right key and label, so that decryption succeeds and the length check is
    // what refuses it.
    const auto short_secret = aead_encrypt(kek, Bytes(31, 1), as_bytes(kIdentityLabel));
    EXPECT_EQ(unwrap_identity(*short_secret, kek).error(), CryptoError::KeyLength);
}

TEST(IdentityTest, GeneratorFailure) {
    // The identity has to exist before the failing generator does, since generating one is among
    // the calls that fail while it is alive.
    const auto identity = *IdentityKeyPair::generate();
    const test::FailingRandom failing;
    EXPECT_EQ(IdentityKeyPair::generate().error(), CryptoError::Encrypt);
    EXPECT_EQ(seal_to(identity, key_filled(1)).error(), CryptoError::Encrypt);
    EXPECT_EQ(wrap_identity(identity, key_filled(1)).error(), CryptoError::Encrypt);
}

}  // namespace
}  // namespace qv::crypto
