// The golden vault files of tests/vectors/: vaults as the program wrote them
// once, kept byte for byte. Every one must still read, open with its
// password and its recovery key, hold exactly the entries its manifest
// lists, and write back as the same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/crypto/sealedbox.hpp"
#include "quorvane/crypto/vault.hpp"
#include "quorvane/crypto/vault_file.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using nlohmann::json;
using test::hex;
using test::to_hex;

const std::string kVectors = QV_VECTORS_DIR;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The manifest's list of vaults, read once.
const json& vaults() {
    static const json manifest = [] {
        std::ifstream in(kVectors + "/vectors.json");
        EXPECT_TRUE(in) << "cannot read vectors.json";
        return json::parse(in);
    }();
    return manifest.at("vaults");
}

struct ExpectedEntry {
    std::string name;
    std::uint64_t stamp;
    bool deleted;
    Bytes plaintext;
};

std::vector<ExpectedEntry> expected_entries(const json& vector) {
    std::vector<ExpectedEntry> out;
    for (const json& e : vector.at("entries")) {
        ExpectedEntry entry{e.at("name"), e.at("stamp"), e.at("deleted"), {}};
        if (e.contains("plaintext_hex")) {
            entry.plaintext = hex(e.at("plaintext_hex").get<std::string>());
        } else if (e.contains("plaintext")) {
            const std::string text = e.at("plaintext");
            entry.plaintext.assign(text.begin(), text.end());
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// What an opened vault answers for each listed entry, through both ways of
// reading one.
void expect_entries_read(const Vault& vault, const std::vector<ExpectedEntry>& expected,
                         const std::string& what) {
    EntryReader reader(vault);
    for (const ExpectedEntry& e : expected) {
        const auto got = vault.get(e.name);
        const auto read = reader.get(e.name);
        if (e.deleted) {
            ASSERT_FALSE(got) << what << " " << e.name;
            EXPECT_EQ(got.error(), VaultError(VaultErrorKind::NotFound)) << what << " " << e.name;
            EXPECT_FALSE(read) << what << " " << e.name;
            continue;
        }
        ASSERT_TRUE(got) << what << " " << e.name << ": " << got.error();
        EXPECT_EQ(*got, e.plaintext) << what << " " << e.name;
        ASSERT_TRUE(read) << what << " " << e.name;
        EXPECT_EQ(Bytes(read->begin(), read->end()), e.plaintext) << what << " " << e.name;
    }
}

TEST(GoldenVectorsTest, TheSetCoversEachFormOfTheFile) {
    bool v1 = false, v2_tombstone = false, recovery = false, attachment = false;
    for (const json& vector : vaults()) {
        const VaultFile file =
            test::parsed(read_file(kVectors + "/" + vector.at("file").get<std::string>()));
        v1 = v1 || file.format_version() == 1;
        recovery = recovery || file.recovery_wrapped_identity().has_value();
        for (const VaultEntry& e : file.entries()) {
            v2_tombstone = v2_tombstone || (file.format_version() == 2 && e.deleted);
            attachment = attachment || e.entry_name.starts_with("att:");
        }
    }
    EXPECT_TRUE(v1);
    EXPECT_TRUE(v2_tombstone);
    EXPECT_TRUE(recovery);
    EXPECT_TRUE(attachment);
}

TEST(GoldenVectorsTest, EveryFileReadsAndWritesBackByteForByte) {
    for (const json& vector : vaults()) {
        const std::string name = vector.at("file");
        const Bytes bytes = read_file(kVectors + "/" + name);
        ASSERT_EQ(bytes.size(), vector.at("size").get<std::size_t>()) << name;

        const VaultFile file = test::parsed(bytes);
        EXPECT_EQ(file.to_bytes(), bytes) << name;
        EXPECT_EQ(file.byte_size(), bytes.size()) << name;
        EXPECT_EQ(file.format_version(), vector.at("format_version").get<int>()) << name;
        const json& kdf = vector.at("kdf_params");
        EXPECT_EQ(file.kdf_params(),
                  (KdfParams{kdf.at("m_cost"), kdf.at("t_cost"), kdf.at("p_cost")}))
            << name;
        EXPECT_EQ(to_hex(file.salt()), vector.at("salt")) << name;
        EXPECT_EQ(to_hex(file.identity_public()), vector.at("keys").at("identity_public")) << name;
        EXPECT_EQ(file.recovery_wrapped_identity().has_value(),
                  !vector.at("recovery_key").is_null())
            << name;

        // Every entry in stored order, tombstones included; a tombstone
        // carries no key and no ciphertext.
        const auto expected = expected_entries(vector);
        const auto entries = file.entries();
        ASSERT_EQ(entries.size(), expected.size()) << name;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].entry_name, expected[i].name) << name << " #" << i;
            EXPECT_EQ(entries[i].stamp, expected[i].stamp) << name << " #" << i;
            EXPECT_EQ(entries[i].deleted, expected[i].deleted) << name << " #" << i;
            if (entries[i].deleted) {
                EXPECT_TRUE(entries[i].wrapped_key.empty() && entries[i].ciphertext.empty())
                    << name << " #" << i;
            } else {
                EXPECT_EQ(entries[i].ciphertext.size(),
                          expected[i].plaintext.size() + kEnvelopeOverhead)
                    << name << " #" << i;
            }
        }
    }
}

// The chain from the password and the recovery key down to each entry, one
// link at a time, against the manifest's intermediate keys.
TEST(GoldenVectorsTest, KeyChainGivesTheListedKeys) {
    for (const json& vector : vaults()) {
        const std::string name = vector.at("file");
        const json& keys = vector.at("keys");
        const VaultFile file = test::parsed(read_file(kVectors + "/" + name));

        const auto kek = derive_kek(as_bytes(vector.at("password").get<std::string>()), file.salt(),
                                    file.kdf_params());
        ASSERT_TRUE(kek) << name;
        EXPECT_EQ(to_hex(kek->bytes()), keys.at("kek")) << name;
        const auto identity = unwrap_identity(file.wrapped_identity(), *kek);
        ASSERT_TRUE(identity) << name;
        EXPECT_EQ(to_hex(identity->secret_key.bytes()), keys.at("identity_secret")) << name;
        EXPECT_EQ(to_hex(identity->public_key), keys.at("identity_public")) << name;
        const auto vault_key = open_sealed(*identity, file.sealed_vault_key());
        ASSERT_TRUE(vault_key) << name;
        EXPECT_EQ(to_hex(vault_key->bytes()), keys.at("vault_key")) << name;

        if (!vector.at("recovery_key").is_null()) {
            const Key32 recovery_key = test::key_of(vector.at("recovery_key").get<std::string>());
            const auto recovery_kek = derive_recovery_kek(recovery_key);
            ASSERT_TRUE(recovery_kek) << name;
            EXPECT_EQ(to_hex(recovery_kek->bytes()), keys.at("recovery_kek")) << name;
            const auto same = unwrap_identity(*file.recovery_wrapped_identity(), *recovery_kek);
            ASSERT_TRUE(same) << name;
            EXPECT_EQ(same->secret_key, identity->secret_key) << name;
        }

        for (const ExpectedEntry& e : expected_entries(vector)) {
            if (e.deleted) {
                continue;
            }
            for (std::size_t i = 0; i < file.entry_count(); ++i) {
                const EntryView entry = file.entry(i);
                if (entry.entry_name == e.name) {
                    const auto plaintext =
                        decrypt_item(*vault_key, entry.wrapped_key, entry.ciphertext, e.name);
                    ASSERT_TRUE(plaintext) << name << " " << e.name;
                    EXPECT_EQ(*plaintext, e.plaintext) << name << " " << e.name;
                }
            }
        }
    }
}

TEST(GoldenVectorsTest, EveryFileOpensWithItsPasswordAndRecoveryKey) {
    for (const json& vector : vaults()) {
        const std::string name = vector.at("file");
        const Bytes bytes = read_file(kVectors + "/" + name);
        const auto expected = expected_entries(vector);
        const std::string password = vector.at("password");

        const auto by_password = Vault::open_with_password(bytes, as_bytes(password));
        ASSERT_TRUE(by_password) << name << ": " << by_password.error();
        expect_entries_read(*by_password, expected, name + " (password)");
        EXPECT_EQ(by_password->to_bytes(), bytes) << name;
        EXPECT_EQ(Vault::open_with_password(bytes, as_bytes(password + " ")).error(),
                  VaultError(CryptoError::Decrypt))
            << name;

        if (vector.at("recovery_key").is_null()) {
            EXPECT_EQ(Vault::open_with_recovery_key(bytes, test::key_filled(0x52)).error(),
                      VaultError(CryptoError::Decrypt))
                << name;
            continue;
        }
        const auto by_recovery = Vault::open_with_recovery_key(
            bytes, test::key_of(vector.at("recovery_key").get<std::string>()));
        ASSERT_TRUE(by_recovery) << name << ": " << by_recovery.error();
        expect_entries_read(*by_recovery, expected, name + " (recovery key)");
        EXPECT_EQ(by_recovery->to_bytes(), bytes) << name;
    }
}

}  // namespace
}  // namespace qv::crypto
