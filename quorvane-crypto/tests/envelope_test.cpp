/*
 * Pins down the encrypted envelope and the item built from two of them. An envelope is the header
 * bytes 01 01, a 12-byte nonce, the ciphertext and a 16-byte tag; the tests check it by round
 * trip, against known AES-256-GCM answers and by the error that damaged input gives. An item is a
 * fresh key wrapped under the vault key, plus a body encrypted under that item key and bound to
 * the item's name. Tests that need a given nonce or a failing generator keep an object from
 * test_support.hpp alive around the calls.
 */
#include <gtest/gtest.h>

#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/labels.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using test::hex;
using test::key_filled;
using test::to_hex;

const Key32 kKey = key_filled(0x01);
const Bytes kAd = {'a', 'd'};

TEST(EnvelopeTest, RoundTripAndLayout) {
    // Zero gives the smallest envelope; 1 and 500 end in a partial AES block, 32 is two whole
    // blocks, and 70,000 is more than a 16-bit length could hold.
    for (std::size_t size : {0u, 1u, 32u, 500u, 70'000u}) {
        const Bytes plaintext(size, 0x61);
        const auto envelope = aead_encrypt(kKey, plaintext, kAd);
        ASSERT_TRUE(envelope);
        // The overhead is 2 header bytes, 12 of nonce and 16 of tag, so 500 bytes of plaintext
        // make 530.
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
    // Bytes 2 to 13 are the nonce. GCM must not use one nonce twice under the same key: the XOR of
    // the two ciphertexts would equal that of the plaintexts.
    EXPECT_NE(Bytes(a->begin() + 2, a->begin() + 14), Bytes(b->begin() + 2, b->begin() + 14));
    EXPECT_NE(*a, *b);
}

// One known answer, its byte strings in hex. The members only point at their text, so p60 and c60
// must outlive the array of cases.
struct GcmCase {
    const char* name;
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* associated_data;
    const char* ciphertext;
    const char* tag;
};

// The AES-256 cases (13 to 16) of the test vectors published with the
// definition of GCM (McGrew and Viega, "The Galois/Counter Mode of
// Operation"): no plaintext, one zero block, four whole blocks, and a
// partial last block with associated data that is no whole block either.
// An envelope is the header, the nonce, the ciphertext and the tag, so each
// case is one envelope to open and, with the nonce drawn as the case gives
// it, the envelope to make.
TEST(EnvelopeTest, PublishedAesGcmVectors) {
    const char* const p64 =
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
        "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
    const char* const c64 =
        "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
        "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
    // 120 hex digits are 60 bytes: three whole blocks and 12 bytes over. The ciphertext can be cut
    // the same way because GCM encrypts in counter mode, so a shorter plaintext gives a prefix;
    // the tag does change, and case 16 lists its own.
    const std::string p60(p64, 120);
    const std::string c60(c64, 120);
    const char* const zero_key = "0000000000000000000000000000000000000000000000000000000000000000";
    const char* const key = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const GcmCase cases[] = {
        {"13", zero_key, "000000000000000000000000", "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"14", zero_key, "000000000000000000000000", "00000000000000000000000000000000", "",
         "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"15", key, "cafebabefacedbaddecaf888", p64, "", c64, "b094dac5d93471bdec1a502270e3cc6c"},
        {"16", key, "cafebabefacedbaddecaf888", p60.c_str(),
         "feedfacedeadbeeffeedfacedeadbeefabaddad2", c60.c_str(),
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const GcmCase& c : cases) {
        const std::string envelope = std::string("0101") + c.nonce + c.ciphertext + c.tag;
        const auto opened =
            aead_decrypt(test::key_of(c.key), hex(envelope), hex(c.associated_data));
        ASSERT_TRUE(opened) << "case " << c.name << ": " << opened.error();
        EXPECT_EQ(to_hex(*opened), c.plaintext) << "case " << c.name;

        // A named local, so that it is still alive when aead_encrypt draws its nonce; it ends with
        // this pass of the loop, before the next case scripts another.
        const test::ScriptedRandom nonce(hex(c.nonce));
        const auto made =
            aead_encrypt(test::key_of(c.key), hex(c.plaintext), hex(c.associated_data));
        ASSERT_TRUE(made) << "case " << c.name;
        EXPECT_EQ(to_hex(*made), envelope) << "case " << c.name;
    }
}

struct OpenCase {
    const char* what;
    Bytes envelope;
    CryptoError error;
};

TEST(EnvelopeTest, OpeningErrors) {
    std::vector<OpenCase> cases;
    // Sizes 0 to 13 cannot hold header and nonce. The fill byte 0x01 gives a valid header from
    // size 2 on, so there the length alone makes the envelope Malformed.
    for (std::size_t size = 0; size < 14; ++size) {
        Bytes e(size, 0x01);
        cases.push_back({"short", e, CryptoError::Malformed});
    }
    // Fourteen bytes are long enough, which leaves the header to decide. The two cases get one
    // header byte wrong each, so both bytes must be compared.
    Bytes h12(14, 0);
    h12[0] = 0x01, h12[1] = 0x02;
    Bytes h21(14, 0);
    h21[0] = 0x02, h21[1] = 0x01;
    cases.push_back({"header 01 02", h12, CryptoError::Malformed});
    cases.push_back({"header 02 01", h21, CryptoError::Malformed});
    // Header and nonce are complete, so the error changes from Malformed to Decrypt: from 14 bytes
    // on, a missing tag counts as a failed opening.
    cases.push_back(
        {"no tag", Bytes{0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, CryptoError::Decrypt});
    // One byte under the smallest complete envelope: 29 less 14 leaves 15 bytes for a 16-byte tag.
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
    // Six bytes of text make 36 in all: 0 and 1 are the header, 2 to 13 the nonce, 14 to 19 the
    // ciphertext, 20 to 35 the tag. A changed header is Malformed; past it the tag no longer
    // matches, which is Decrypt.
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
    // 62 is the 32-byte item key plus 30 of overhead, and 530 is the 500-byte body plus the same.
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
    // Five bytes of 0x01 begin with a valid header but end before the nonce does.
    EXPECT_EQ(decrypt_item(kKey, Bytes(5, 1), item->ciphertext, "n").error(),
              CryptoError::Malformed);
    // One byte either side of 32. Key and label are right, so the envelope opens and the error
    // comes from the length of what was inside.
    for (std::size_t size : {31u, 33u}) {
        const auto bad_key = aead_encrypt(kKey, Bytes(size, 3), as_bytes(kItemKeyLabel));
        ASSERT_TRUE(bad_key);
        EXPECT_EQ(decrypt_item(kKey, *bad_key, item->ciphertext, "n").error(),
                  CryptoError::KeyLength);
    }
    // The item key under the wrong label does not open.
    const auto wrong_label = aead_encrypt(kKey, Bytes(32, 3), as_bytes(kIdentityLabel));
    // The 32 bytes inside have the right length, but the label is the associated data, so the
    // opening itself fails.
    EXPECT_EQ(decrypt_item(kKey, *wrong_label, item->ciphertext, "n").error(),
              CryptoError::Decrypt);
    // The wrapped key is good here; the error comes from the body, too short for an envelope.
    EXPECT_EQ(decrypt_item(kKey, item->wrapped_key, Bytes(3, 1), "n").error(),
              CryptoError::Malformed);
}

}  // namespace
}  // namespace qv::crypto
