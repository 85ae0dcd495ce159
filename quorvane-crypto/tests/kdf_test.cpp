#include <gtest/gtest.h>

#include <limits>

#include "primitives.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using detail::Argon2Backend;
using test::hex;
using test::to_hex;

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

struct ValidityCase {
    KdfParams params;
    bool valid;
};

TEST(KdfParamsTest, ValidityRuleWithCaps) {
    const ValidityCase cases[] = {
        {{8, 1, 1}, true},
        {{7, 1, 1}, false},
        {{15, 1, 2}, false},
        {{16, 1, 2}, true},
        {{65'536, 0, 1}, false},
        {{65'536, 3, 0}, false},
        {{kU32Max, 1, 16'777'216}, false},
        {kSystemKdfParams, true},
        // The caps on what a file may make us spend.
        {{1'048'576, 4, 1}, true},
        {{1'048'577, 1, 1}, false},
        {{1'048'576, 5, 1}, false},
        {{131'072, 32, 1}, true},
        {{65'536, 33, 1}, false},
        {{4'096, 1, 64}, true},
        {{4'096, 1, 65}, false},
        {{kU32Max, kU32Max, 16'777'215}, false},
        // Memory times passes may not wrap past the cap.
        {{kU32Max, 2, 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kdf_params_valid(c.params), c.valid)
            << c.params.m_cost << "," << c.params.t_cost << "," << c.params.p_cost;
    }
}

TEST(KdfParamsTest, SystemParameters) {
    EXPECT_EQ(kSystemKdfParams, (KdfParams{65'536, 3, 1}));
}

TEST(DeriveKekTest, InvalidParametersFailBeforeAnyWork) {
    const Bytes salt(16, 1);
    // Each of these would take terabytes, days or millions of threads if
    // attempted; the rule turns them away first.
    for (const KdfParams params : {KdfParams{kU32Max, 1, 1}, KdfParams{65'536, kU32Max, 1},
                                   KdfParams{kU32Max, 1, 16'777'215}, KdfParams{0, 0, 0}}) {
        const auto kek = derive_kek(as_bytes("pw"), salt, params);
        ASSERT_FALSE(kek);
        EXPECT_EQ(kek.error(), CryptoError::Kdf);
    }
}

TEST(DeriveKekTest, SaltUnderEightBytesIsRefused) {
    EXPECT_EQ(derive_kek(as_bytes("pw"), Bytes(7, 1), test::kCheapKdf).error(), CryptoError::Kdf);
    EXPECT_TRUE(derive_kek(as_bytes("pw"), Bytes(8, 1), test::kCheapKdf));
    EXPECT_TRUE(derive_kek(as_bytes("pw"), Bytes(255, 1), test::kCheapKdf));
}

TEST(DeriveKekTest, SameInputSameKeyAndTheSaltMatters) {
    Bytes salt(16, 9);
    const auto a = derive_kek(as_bytes("correct horse"), salt, test::kCheapKdf);
    const auto b = derive_kek(as_bytes("correct horse"), salt, test::kCheapKdf);
    salt[15] ^= 1;
    const auto c = derive_kek(as_bytes("correct horse"), salt, test::kCheapKdf);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_FALSE(*a == *c);
}

TEST(DeriveKekTest, EmptyPasswordDerives) {
    EXPECT_TRUE(derive_kek({}, Bytes(16, 1), test::kCheapKdf));
}

// The derivations are part of the file format: these pin the labels and the
// chain of Argon2id and HKDF, so that a change that would lock every
// existing vault shows here first.
TEST(DeriveKekTest, FormatPins) {
    const auto kek = derive_kek(as_bytes("pin"), Bytes(16, 0x24), test::kCheapKdf);
    ASSERT_TRUE(kek);
    EXPECT_EQ(to_hex(kek->bytes()),
              "2bd8502c7c7f31cab31fe204cfd651b5c9ad635c56477031c925a3efbf019016");
    const auto recovery = derive_recovery_kek(test::key_filled(0x24));
    ASSERT_TRUE(recovery);
    EXPECT_EQ(to_hex(recovery->bytes()),
              "a4ed225eda4df5bb2e23b322715d159a2134485f3223f340e3f3552e1b2569e0");
}

// RFC 9106, section 5.3. It uses a secret and associated data, which the
// vault never does, so it runs through the reference backend directly.
TEST(Argon2Test, Rfc9106Argon2idVector) {
    Key32 out;
    ASSERT_TRUE(detail::argon2id(Argon2Backend::Reference, Bytes(32, 0x01), Bytes(16, 0x02),
                                 Bytes(8, 0x03), Bytes(12, 0x04), KdfParams{32, 3, 4},
                                 out.bytes()));
    EXPECT_EQ(to_hex(out.bytes()),
              "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2Test, BackendChoice) {
    EXPECT_EQ(detail::argon2_backend_for(kSystemKdfParams, Bytes(16)), Argon2Backend::Sodium);
    EXPECT_EQ(detail::argon2_backend_for({65'536, 3, 2}, Bytes(16)), Argon2Backend::Reference);
    EXPECT_EQ(detail::argon2_backend_for(kSystemKdfParams, Bytes(8)), Argon2Backend::Reference);
    EXPECT_EQ(detail::argon2_backend_for(kSystemKdfParams, Bytes(17)), Argon2Backend::Reference);
}

// Vaults are written with one backend and may be opened with the other (a
// file written elsewhere, or a future change of backend): on every input
// both can take, they must give the same key.
TEST(Argon2Test, BothBackendsGiveTheSameKey) {
    const KdfParams params[] = {{8, 1, 1}, {1'024, 2, 1}, kSystemKdfParams};
    const Bytes salt = hex("000102030405060708090a0b0c0d0e0f");
    for (const KdfParams& p : params) {
        for (const std::string_view password : {"", "correct horse battery staple", "pässwörd"}) {
            Key32 sodium, reference;
            ASSERT_TRUE(detail::argon2id(Argon2Backend::Sodium, as_bytes(password), salt, {}, {}, p,
                                         sodium.bytes()));
            ASSERT_TRUE(detail::argon2id(Argon2Backend::Reference, as_bytes(password), salt, {}, {},
                                         p, reference.bytes()));
            EXPECT_EQ(sodium, reference) << p.m_cost << "," << p.t_cost << " '" << password << "'";
        }
    }
}

TEST(Argon2Test, ManyLanesDerive) {
    // More lanes than threads: the lanes decide the result, the threads are
    // capped.
    Key32 out;
    EXPECT_TRUE(detail::argon2id(Argon2Backend::Reference, as_bytes("pw"), Bytes(16, 1), {}, {},
                                 KdfParams{512, 1, 64}, out.bytes()));
    EXPECT_TRUE(derive_kek(as_bytes("pw"), Bytes(16, 1), KdfParams{512, 1, 64}));
}

struct HkdfCase {
    const char* name;
    const char* ikm;
    const char* salt;
    const char* info;
    const char* okm;
};

// RFC 5869, appendix A, cases 1 to 3 (SHA-256). The vault uses no salt, as
// in case 3.
TEST(HkdfTest, Rfc5869Vectors) {
    const HkdfCase cases[] = {
        {"case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
         "f0f1f2f3f4f5f6f7f8f9",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"case 2",
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
         "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
         "404142434445464748494a4b4c4d4e4f",
         "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
         "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
         "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
         "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecf"
         "d0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeef"
         "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
         "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
         "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"case 3", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const HkdfCase& c : cases) {
        Bytes okm(hex(c.okm).size());
        ASSERT_TRUE(detail::hkdf_sha256(hex(c.ikm), hex(c.salt), hex(c.info), okm)) << c.name;
        EXPECT_EQ(to_hex(okm), c.okm) << c.name;
    }
}

}  // namespace
}  // namespace qv::crypto
