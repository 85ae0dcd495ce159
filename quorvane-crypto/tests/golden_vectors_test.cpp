// The golden vault files of tests/vectors/: vaults as the program wrote them
// once, kept byte for byte. Every one must still read, open with its
// password and, where it has one, its recovery key, give every intermediate
// value its manifest lists, hold exactly the entries listed, and write back
// as the same bytes. The manifest's failing files must fail with their
// error, and its merges must give their bytes and count.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/crypto/labels.hpp"
#include "quorvane/crypto/sealedbox.hpp"
#include "quorvane/crypto/vault.hpp"
#include "quorvane/crypto/vault_file.hpp"
#include "test_support.hpp"

namespace qv::crypto {
namespace {

using nlohmann::json;
using test::hex;
using test::to_hex;

// The directory comes from the build as a macro holding a string, so the tests can run from any
// working directory if that path is absolute.
const std::string kVectors = QV_VECTORS_DIR;

// Binary mode keeps line-ending translation away from the bytes. A file that cannot be opened is
// recorded as a failure and gives empty bytes; the check is an EXPECT because the fatal ASSERT
// macros work only in functions returning void.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The manifest, read once.
const json& manifest() {
    // Parsed at the first call and kept for the rest of the run, so references into it stay valid
    // across tests. If the file is missing, the parse of the empty input throws after the message
    // is recorded, and the next call tries again.
    static const json read = [] {
        std::ifstream in(kVectors + "/vectors.json");
        EXPECT_TRUE(in) << "cannot read vectors.json";
        return json::parse(in);
    }();
    return read;
}

// Lookups go through at(), which throws on a missing key; operator[] on a const json has undefined
// behaviour there.
const json& vaults() {
    return manifest().at("vaults");
}

// One entry as the manifest lists it, in the order of the file. For a tombstone the plaintext
// stays empty and is not compared.
struct ExpectedEntry {
    std::string name;
    std::uint64_t stamp;
    bool deleted;
    Bytes plaintext;
};

// Serves the vault vectors and the merges alike, as both carry an "entries" list. Content is given
// as hex or as text, hex being taken first if both are there; with neither, the plaintext is
// empty, which for a live entry means that empty content is expected.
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
    // One reader goes through the whole list, so its reads are also checked after earlier ones and
    // after names that gave nothing. A failed ASSERT in this helper leaves the helper only; the
    // calling test carries on.
    EntryReader reader(vault);
    for (const ExpectedEntry& e : expected) {
        const auto got = vault.get(e.name);
        const auto read = reader.get(e.name);
        // A deleted entry must answer NotFound, as if the name were absent, although its tombstone
        // is still in the file. Of the reader only the lack of a result is checked, not the error.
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
    // The other tests loop over whatever the manifest lists and would pass without a word if a
    // kind of vault were dropped from it. This one fails then, and also when the list is empty.
    bool v1 = false, v2_tombstone = false, recovery = false, attachment = false;
    for (const json& vector : vaults()) {
        const VaultFile file =
            test::parsed(read_file(kVectors + "/" + vector.at("file").get<std::string>()));
        v1 = v1 || file.format_version() == 1;
        recovery = recovery || file.recovery_wrapped_identity().has_value();
        for (const VaultEntry& e : file.entries()) {
            // Both conditions must hold for the same file: a tombstone in a version 1 vault does
            // not count.
            v2_tombstone = v2_tombstone || (file.format_version() == 2 && e.deleted);
            attachment = attachment || e.entry_name.starts_with("att:");
        }
    }
    // EXPECT rather than ASSERT, so that one run names all the forms that are lacking.
    EXPECT_TRUE(v1);
    EXPECT_TRUE(v2_tombstone);
    EXPECT_TRUE(recovery);
    EXPECT_TRUE(attachment);
}

TEST(GoldenVectorsTest, EveryFileReadsAndWritesBackByteForByte) {
    for (const json& vector : vaults()) {
        const std::string name = vector.at("file");
        const Bytes bytes = read_file(kVectors + "/" + name);
        // Comes before parsing: a golden file that was cut, or that read_file could not open and
        // gave back empty, stops here with its name.
        ASSERT_EQ(bytes.size(), vector.at("size").get<std::size_t>()) << name;

        const VaultFile file = test::parsed(bytes);
        EXPECT_EQ(file.to_bytes(), bytes) << name;
        // byte_size() must agree with what to_bytes() really writes, here measured against the
        // file itself.
        EXPECT_EQ(file.byte_size(), bytes.size()) << name;
        EXPECT_EQ(file.format_version(), vector.at("format_version").get<int>()) << name;
        const json& kdf = vector.at("kdf_params");
        // The values are positional: m_cost, t_cost, p_cost. The outer parentheses keep the macro
        // from taking the commas inside the braces as separators of its own arguments.
        EXPECT_EQ(file.kdf_params(),
                  (KdfParams{kdf.at("m_cost"), kdf.at("t_cost"), kdf.at("p_cost")}))
            << name;
        EXPECT_EQ(to_hex(file.salt()), vector.at("salt")) << name;
        EXPECT_EQ(to_hex(file.identity_public()), vector.at("keys").at("identity_public")) << name;
        // A null recovery key in the manifest stands for a vault made without one, which must then
        // hold no second wrapped copy of the identity.
        EXPECT_EQ(file.recovery_wrapped_identity().has_value(),
                  !vector.at("recovery_key").is_null())
            << name;

        // Every entry in stored order, tombstones included; a tombstone
        // carries no key and no ciphertext.
        const auto expected = expected_entries(vector);
        const auto entries = file.entries();
        // Fatal, because the loop indexes both lists with the same i.
        ASSERT_EQ(entries.size(), expected.size()) << name;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].entry_name, expected[i].name) << name << " #" << i;
            EXPECT_EQ(entries[i].stamp, expected[i].stamp) << name << " #" << i;
            EXPECT_EQ(entries[i].deleted, expected[i].deleted) << name << " #" << i;
            if (entries[i].deleted) {
                EXPECT_TRUE(entries[i].wrapped_key.empty() && entries[i].ciphertext.empty())
                    << name << " #" << i;
            } else {
                // Encryption adds a fixed number of bytes and no padding, so the stored size
                // follows from the plaintext: with the 30 bytes the envelope tests find, 5 bytes
                // of content are stored as 35.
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

        // Kept in a named string because the view on the next line only points into it and is used
        // again further down.
        const std::string password_text = vector.at("password");
        const ByteView password = as_bytes(password_text);
        Key32 stretched;
        // derive_kek taken apart: Argon2id over password and salt with the costs of the file, then
        // HKDF-SHA256 over its output with kKekLabel. The pieces are checked first, so a mismatch
        // shows which step changed; derive_kek must then reach the same key in one call.
        ASSERT_TRUE(detail::argon2id(detail::Argon2Backend::Reference, password, file.salt(), {},
                                     {}, file.kdf_params(), stretched.bytes()))
            << name;
        EXPECT_EQ(to_hex(stretched.bytes()), keys.at("argon2id_output")) << name;
        Key32 stretched_kek;
        ASSERT_TRUE(
            detail::hkdf_sha256(stretched.bytes(), {}, as_bytes(kKekLabel), stretched_kek.bytes()));
        EXPECT_EQ(to_hex(stretched_kek.bytes()), keys.at("kek")) << name;
        const auto kek = derive_kek(password, file.salt(), file.kdf_params());
        ASSERT_TRUE(kek) << name;
        EXPECT_EQ(to_hex(kek->bytes()), keys.at("kek")) << name;
        // The secret key is stored encrypted under the key just derived. The public key compared
        // here comes out of the unwrapping, not from the header of the file, which has its own
        // check in the test before.
        const auto identity = unwrap_identity(file.wrapped_identity(), *kek);
        ASSERT_TRUE(identity) << name;
        EXPECT_EQ(to_hex(identity->secret_key.bytes()), keys.at("identity_secret")) << name;
        EXPECT_EQ(to_hex(identity->public_key), keys.at("identity_public")) << name;

        // The sealed box one step at a time: the exchange, the key, the body.
        const ByteView box = file.sealed_vault_key();
        // The box is two leading bytes, the 32-byte ephemeral public key at 2 to 33, and from 34
        // on an envelope of its own. With a 32-byte vault key inside, that envelope is 62 bytes
        // and the box 96.
        EXPECT_EQ(to_hex(box.subspan(2, 32)), keys.at("seal_ephemeral_public")) << name;
        PublicKey ephemeral;
        std::copy_n(box.begin() + 2, ephemeral.size(), ephemeral.begin());
        Key32 shared;
        ASSERT_TRUE(detail::x25519(identity->secret_key, ephemeral, shared)) << name;
        EXPECT_EQ(to_hex(shared.bytes()), keys.at("seal_shared_secret")) << name;
        // Both public keys go in beside the shared secret, which ties the key to this box and this
        // recipient. The identity's key is the unwrapped one, so the header's copy plays no part.
        const auto seal_key = derive_seal_key(shared, ephemeral, identity->public_key);
        ASSERT_TRUE(seal_key) << name;
        EXPECT_EQ(to_hex(seal_key->bytes()), keys.at("seal_key")) << name;
        const auto sealed_value = aead_decrypt(*seal_key, box.subspan(34), as_bytes(kSealedLabel));
        ASSERT_TRUE(sealed_value) << name;
        EXPECT_EQ(to_hex(*sealed_value), keys.at("vault_key")) << name;
        // The same opening in one call; it must end at the vault key that the separate steps gave.
        const auto vault_key = open_sealed(*identity, file.sealed_vault_key());
        ASSERT_TRUE(vault_key) << name;
        EXPECT_EQ(to_hex(vault_key->bytes()), keys.at("vault_key")) << name;

        // The recovery key takes the place of the password only at the top of the chain: its own
        // wrapping key, made without salt or cost parameters, opens a second copy of the identity.
        // Once the secret key is seen to be the same, the links below need no second pass.
        if (!vector.at("recovery_key").is_null()) {
            const Key32 recovery_key = test::key_of(vector.at("recovery_key").get<std::string>());
            const auto recovery_kek = derive_recovery_kek(recovery_key);
            ASSERT_TRUE(recovery_kek) << name;
            EXPECT_EQ(to_hex(recovery_kek->bytes()), keys.at("recovery_kek")) << name;
            const auto same = unwrap_identity(*file.recovery_wrapped_identity(), *recovery_kek);
            ASSERT_TRUE(same) << name;
            EXPECT_EQ(same->secret_key, identity->secret_key) << name;
        }

        const json& listed = vector.at("entries");
        // Listed entry i is paired with stored entry i below, so the counts must match, tombstones
        // included.
        ASSERT_EQ(listed.size(), file.entry_count()) << name;
        for (std::size_t i = 0; i < file.entry_count(); ++i) {
            const EntryView entry = file.entry(i);
            // A tombstone has no wrapped key to open. The index still moves on, which keeps the
            // two lists in step.
            if (entry.deleted) {
                continue;
            }
            const std::string what = name + " " + std::string(entry.entry_name);
            // decrypt_item taken apart: the vault key opens the item key under kItemKeyLabel, and
            // the item key opens the content with the entry name as associated data. The library
            // call must give the same plaintext as the two steps.
            const auto item_key =
                aead_decrypt(*vault_key, entry.wrapped_key, as_bytes(kItemKeyLabel));
            ASSERT_TRUE(item_key) << what;
            EXPECT_EQ(to_hex(*item_key), listed[i].at("item_key")) << what;
            const auto by_item_key = aead_decrypt(*Key32::from_bytes(*item_key), entry.ciphertext,
                                                  as_bytes(entry.entry_name));
            const auto plaintext =
                decrypt_item(*vault_key, entry.wrapped_key, entry.ciphertext, entry.entry_name);
            ASSERT_TRUE(by_item_key && plaintext) << what;
            EXPECT_EQ(*by_item_key, *plaintext) << what;
            EXPECT_EQ(*plaintext, expected_entries(vector)[i].plaintext) << what;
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
        // Opening and reading must leave the vault unchanged, down to the last byte written.
        EXPECT_EQ(by_password->to_bytes(), bytes) << name;
        // One added space makes a wrong password. It shows only when the wrapped identity fails to
        // open, hence the plain Decrypt error.
        EXPECT_EQ(Vault::open_with_password(bytes, as_bytes(password + " ")).error(),
                  VaultError(CryptoError::Decrypt))
            << name;

        if (vector.at("recovery_key").is_null()) {
            // A vault without a recovery copy answers Decrypt as well, not an error that says
            // there is none. The key is an arbitrary one, since no key could work.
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

VaultError listed_error(const json& c) {
    static const std::map<std::string, VaultErrorKind> kinds = {
        {"Crypto", VaultErrorKind::Crypto},
        {"BadMagic", VaultErrorKind::BadMagic},
        {"UnsupportedVersion", VaultErrorKind::UnsupportedVersion},
        {"UnsupportedKdf", VaultErrorKind::UnsupportedKdf},
        {"Corrupt", VaultErrorKind::Corrupt},
        {"NotFound", VaultErrorKind::NotFound}};
    static const std::map<std::string, CryptoError> codes = {{"Kdf", CryptoError::Kdf},
                                                             {"Encrypt", CryptoError::Encrypt},
                                                             {"Decrypt", CryptoError::Decrypt},
                                                             {"Malformed", CryptoError::Malformed},
                                                             {"KeyLength", CryptoError::KeyLength}};
    // The "detail" field has two forms. For Crypto it is the name of a CryptoError and is
    // required; for the other kinds it is a number that goes with the error, 0 when left out. So
    // UnsupportedVersion with detail 3 becomes VaultError(UnsupportedVersion, 3). An unknown name
    // throws from at() instead of passing as some other error.
    const VaultErrorKind kind = kinds.at(c.at("error").get<std::string>());
    if (kind == VaultErrorKind::Crypto) {
        return VaultError(codes.at(c.at("detail").get<std::string>()));
    }
    return VaultError(kind, c.value("detail", std::uint8_t{0}));
}

// What the case's step gives: nothing when it succeeds, else its error.
std::optional<VaultError> attempt(const json& c) {
    const Bytes bytes = hex(c.at("bytes_hex").get<std::string>());
    const std::string step = c.at("step");
    // Parsing alone, without password or key, so only errors of the file's form can come from it.
    if (step == "read") {
        const auto file = VaultFile::parse(bytes);
        return file ? std::nullopt : std::optional(file.error());
    }
    if (step == "open_with_recovery_key") {
        const auto vault = Vault::open_with_recovery_key(
            bytes, test::key_of(c.at("recovery_key").get<std::string>()));
        return vault ? std::nullopt : std::optional(vault.error());
    }
    // Shared by "open_with_password" and "get". If the opening fails in a "get" case, that error
    // is what the case gives, and the entry is not looked up.
    const auto vault =
        Vault::open_with_password(bytes, as_bytes(c.at("password").get<std::string>()));
    if (!vault) {
        return vault.error();
    }
    if (step == "get") {
        const auto plaintext = vault->get(c.at("entry").get<std::string>());
        return plaintext ? std::nullopt : std::optional(plaintext.error());
    }
    // Catches a misspelt step in the manifest, which would otherwise have been run as a password
    // opening.
    EXPECT_EQ(step, "open_with_password");
    return std::nullopt;
}

TEST(GoldenVectorsTest, EveryFailingFileFailsWithItsListedError) {
    // Without this, an emptied list would pass, as the loop would have nothing to check.
    ASSERT_FALSE(manifest().at("failures").empty());
    for (const json& c : manifest().at("failures")) {
        const auto got = attempt(c);
        // No value means that the step succeeded where the manifest wants an error. Being fatal,
        // it also guards the dereference below.
        ASSERT_TRUE(got) << c.at("name");
        EXPECT_EQ(*got, listed_error(c)) << c.at("name");
    }
}

// What looks wrong but is taken: the identity public key of the header is
// no part of opening, and is kept as read.
TEST(GoldenVectorsTest, ToleratedFilesOpenWithPasswordAndRecoveryKey) {
    for (const json& c : manifest().at("tolerated")) {
        // These cases must list both a password and a recovery key, since at() throws if one is
        // absent. The bytes written back must equal those read, so the odd value is neither
        // repaired nor dropped.
        const Bytes bytes = hex(c.at("bytes_hex").get<std::string>());
        const auto by_password =
            Vault::open_with_password(bytes, as_bytes(c.at("password").get<std::string>()));
        ASSERT_TRUE(by_password) << c.at("name") << ": " << by_password.error();
        EXPECT_EQ(by_password->to_bytes(), bytes) << c.at("name");
        const auto by_recovery = Vault::open_with_recovery_key(
            bytes, test::key_of(c.at("recovery_key").get<std::string>()));
        ASSERT_TRUE(by_recovery) << c.at("name") << ": " << by_recovery.error();
    }
}

// Each merge, keyless: the local file read, the incoming bytes merged in,
// the count and the bytes written; then the result opened and read. The two
// directions leave every name with the same content.
TEST(GoldenVectorsTest, MergesGiveTheListedBytesAndCount) {
    std::vector<std::map<std::string, VaultEntry>> contents;
    for (const json& m : manifest().at("merges")) {
        const std::string result_name = m.at("result");
        VaultFile local =
            test::parsed(read_file(kVectors + "/" + m.at("local").get<std::string>()));
        // Changes local in place. The incoming vault is handed over as raw bytes, so its parsing
        // is part of what is tested, and an error there would come back in place of the count.
        const auto count =
            local.merge_bytes(read_file(kVectors + "/" + m.at("incoming").get<std::string>()));
        ASSERT_TRUE(count) << result_name << ": " << count.error();
        EXPECT_EQ(*count, m.at("count").get<std::size_t>()) << result_name;
        const Bytes result = read_file(kVectors + "/" + result_name);
        EXPECT_EQ(local.to_bytes(), result) << result_name;

        // Opens the golden result, not the bytes local wrote, so the listed entries are still
        // checked against that file when the comparison above has failed.
        const auto opened =
            Vault::open_with_password(result, as_bytes(m.at("password").get<std::string>()));
        ASSERT_TRUE(opened) << result_name << ": " << opened.error();
        const auto expected = expected_entries(m);
        const auto entries = opened->container().entries();
        ASSERT_EQ(entries.size(), expected.size()) << result_name;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].entry_name, expected[i].name) << result_name << " #" << i;
            EXPECT_EQ(entries[i].stamp, expected[i].stamp) << result_name << " #" << i;
            EXPECT_EQ(entries[i].deleted, expected[i].deleted) << result_name << " #" << i;
        }
        expect_entries_read(*opened, expected, result_name);

        std::map<std::string, VaultEntry> by_name;
        // Keyed by name because the two directions may store the same entries in a different
        // order, which must not count as a difference.
        for (VaultEntry& e : local.entries()) {
            // The map's pair builds its key first, copying the name, and only then moves the entry
            // out, so the name is still whole when it is copied. local is not used after this
            // loop.
            by_name.emplace(e.entry_name, std::move(e));
        }
        contents.push_back(std::move(by_name));
    }
    // The manifest must hold exactly two merges, the same pair of vaults taken in both directions.
    // Adding a third means changing this comparison too.
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[0], contents[1]);
}

}  // namespace
}  // namespace qv::crypto
