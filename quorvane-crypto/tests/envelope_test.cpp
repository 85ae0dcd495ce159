#include <gtest/gtest.h>

#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/labels.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using test::key_filled;

const Key32 kKey = key_filled(0x01);
const Bytes kAd = {'a', 'd'};

TEST(EnvelopeTest, RoundTripAndLayout) {
    for (std::size_t size : {0u, 1u, 32u, 500u, 70'000u}) {
        const Bytes plaintext(size, 0x61);
        const auto envelope = aead_encrypt(kKey, plaintext, kAd);
        ASSERT_TRUE(envelope);
        ASSERT_EQ(envelope->size(), size + 30);
        EXPECT_EQ((*envelope)[0], 0x01);
        EXPECT_EQ((*envelope)[1], 0x01);
        const auto opened = aead_decrypt(kKey, *envelope, kAd);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plaintext);
    }
}

TEST(EnvelopeTest, FreshNonceEveryTime) {
    const auto a = aead_encrypt(kKey, as_bytes("same"), kAd);
    const auto b = aead_encrypt(kKey, as_bytes("same"), kAd);
    ASSERT_TRUE(a && b);
    EXPECT_NE(Bytes(a->begin() + 2, a->begin() + 14), Bytes(b->begin() + 2, b->begin() + 14));
    EXPECT_NE(*a, *b);
}

struct OpenCase {
    const char* what;
    Bytes envelope;
    CryptoError error;
};

TEST(EnvelopeTest, OpeningErrors) {
    std::vector<OpenCase> cases;
    for (std::size_t size = 0; size < 14; ++size) {
        Bytes e(size, 0x01);
        cases.push_back({"short", e, CryptoError::Malformed});
    }
    Bytes h12(14, 0);
    h12[0] = 0x01, h12[1] = 0x02;
    Bytes h21(14, 0);
    h21[0] = 0x02, h21[1] = 0x01;
    cases.push_back({"header 01 02", h12, CryptoError::Malformed});
    cases.push_back({"header 02 01", h21, CryptoError::Malformed});
    cases.push_back(
        {"no tag", Bytes{0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, CryptoError::Decrypt});
    Bytes short_tag(29, 0);
    short_tag[0] = short_tag[1] = 0x01;
    cases.push_back({"tag cut short", short_tag, CryptoError::Decrypt});
    for (const OpenCase& c : cases) {
        const auto opened = aead_decrypt(kKey, c.envelope, kAd);
        ASSERT_FALSE(opened) << c.what << " " << c.envelope.size();
        EXPECT_EQ(opened.error(), c.error) << c.what << " " << c.envelope.size();
    }
}

TEST(EnvelopeTest, WrongKeyOrAssociatedDataOrAnyAlteredByteFails) {
    const auto envelope = aead_encrypt(kKey, as_bytes("secret"), kAd);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(aead_decrypt(key_filled(0x02), *envelope, kAd).error(), CryptoError::Decrypt);
    EXPECT_EQ(aead_decrypt(kKey, *envelope, as_bytes("other")).error(), CryptoError::Decrypt);
    EXPECT_EQ(aead_decrypt(kKey, *envelope, {}).error(), CryptoError::Decrypt);
    for (std::size_t i = 0; i < envelope->size(); ++i) {
        Bytes altered = *envelope;
        altered[i] ^= 0x80;
        EXPECT_EQ(aead_decrypt(kKey, altered, kAd).error(),
                  i < 2 ? CryptoError::Malformed : CryptoError::Decrypt)
            << "byte " << i;
    }
}

TEST(EnvelopeTest, GeneratorFailureIsEncrypt) {
    const test::FailingRandom failing;
    EXPECT_EQ(aead_encrypt(kKey, as_bytes("x"), kAd).error(), CryptoError::Encrypt);
    EXPECT_EQ(encrypt_item(kKey, as_bytes("x"), "name").error(), CryptoError::Encrypt);
}

TEST(ItemTest, RoundTripSizesAndNameBinding) {
    const Bytes plaintext(500, 0x7A);
    const auto item = encrypt_item(kKey, plaintext, "item-1");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->wrapped_key.size(), 62u);
    EXPECT_EQ(item->ciphertext.size(), 530u);
    EXPECT_EQ(*decrypt_item(kKey, item->wrapped_key, item->ciphertext, "item-1"), plaintext);
    // Blobs moved under another name, or opened with another vault key.
    EXPECT_EQ(decrypt_item(kKey, item->wrapped_key, item->ciphertext, "item-2").error(),
              CryptoError::Decrypt);
    EXPECT_EQ(decrypt_item(key_filled(0x02), item->wrapped_key, item->ciphertext, "item-1").error(),
              CryptoError::Decrypt);
}

TEST(ItemTest, FreshItemKeyEachTime) {
    const auto a = encrypt_item(kKey, as_bytes("same"), "n");
    const auto b = encrypt_item(kKey, as_bytes("same"), "n");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->wrapped_key, b->wrapped_key);
    EXPECT_NE(a->ciphertext, b->ciphertext);
}

TEST(ItemTest, ErrorsOfTheWrappedKey) {
    const auto item = encrypt_item(kKey, as_bytes("x"), "n");
    ASSERT_TRUE(item);
    EXPECT_EQ(decrypt_item(kKey, Bytes(5, 1), item->ciphertext, "n").error(),
              CryptoError::Malformed);
    for (std::size_t size : {31u, 33u}) {
        const auto bad_key = aead_encrypt(kKey, Bytes(size, 3), as_bytes(ITEM_KEY_LABEL));
        ASSERT_TRUE(bad_key);
        EXPECT_EQ(decrypt_item(kKey, *bad_key, item->ciphertext, "n").error(),
                  CryptoError::KeyLength);
    }
    // The item key under the wrong label does not open.
    const auto wrong_label = aead_encrypt(kKey, Bytes(32, 3), as_bytes(IDENTITY_LABEL));
    EXPECT_EQ(decrypt_item(kKey, *wrong_label, item->ciphertext, "n").error(),
              CryptoError::Decrypt);
    EXPECT_EQ(decrypt_item(kKey, item->wrapped_key, Bytes(3, 1), "n").error(),
              CryptoError::Malformed);
}

}  // namespace
}  // namespace qv::crypto
