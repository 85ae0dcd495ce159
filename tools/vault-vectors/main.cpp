// vault-vectors: writes the golden vault files of
// quorvane-crypto/tests/vectors/ and their manifest, vectors.json: the
// vaults with every intermediate value of their key chains, files that must
// fail with a given error, and merges of two copies with their result. A
// test tool, never shipped, and never run by a test: the files were made
// once and are kept as they are, because they stand for vaults that already
// lie on users' disks. A change of the format's code that would change them
// has to keep reading them instead.
//
//   vault-vectors OUTDIR
//
// The random generator is replaced by a ChaCha20 stream seeded from each
// file's name, so running it again with the same code gives the same bytes
// (a way to see whether the writer still writes what it wrote), and the
// keys, salts and nonces in the files are no secret of anyone's.
#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/crypto/labels.hpp"
#include "quorvane/crypto/random.hpp"
#include "quorvane/crypto/random_source.hpp"
#include "quorvane/crypto/sealedbox.hpp"
#include "quorvane/crypto/vault.hpp"
#include "vault/access/recovery.hpp"

namespace {

using namespace qv::crypto;
using Json = nlohmann::ordered_json;

// Thrown by the helpers below and caught in main, which prints `what` and returns 1. Since
// vectors.json is written last, a Failure before that point leaves the manifest as it was, though
// vault files already written stay.
struct Failure {
    std::string what;
};

// The stream of one file: far more than one vault draws.
std::array<std::uint8_t, 64 * 1024> g_pool;
// Bytes of g_pool already handed out. It never passes the pool's size, so the subtraction in
// draw_from_pool cannot wrap around.
std::size_t g_drawn = 0;

// The generator that main installs in the library. Bytes are handed out in order and not twice
// between two seedings, so the order of draws decides which key, salt or nonce gets which bytes. A
// request larger than the rest fails whole: nothing is copied and the position stays.
bool draw_from_pool(std::uint8_t* out, std::size_t size) {
    if (size > g_pool.size() - g_drawn) {
        return false;
    }
    std::memcpy(out, g_pool.data() + g_drawn, size);
    g_drawn += size;
    return true;
}

// Hashes the name to a seed of the fixed size libsodium wants and fills the whole pool from it.
// Because each vault starts its own stream, adding or moving a plan leaves the bytes of the others
// alone, while renaming a file changes all its random values.
void seed_pool(std::string_view file_name) {
    std::array<std::uint8_t, randombytes_SEEDBYTES> seed{};
    crypto_generichash(seed.data(), seed.size(),
                       reinterpret_cast<const unsigned char*>(file_name.data()), file_name.size(),
                       nullptr, 0);
    randombytes_buf_deterministic(g_pool.data(), g_pool.size(), seed.data());
    // Without this the new stream would start where the last one stopped, and the bytes would
    // depend on what was made before.
    g_drawn = 0;
}

// sodium_bin2hex also writes a closing zero, so the buffer is one longer than the digits and the
// last character is dropped. Two bytes need a buffer of 5 and give 4 digits; no bytes give an
// empty string.
std::string hex(ByteView bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

void write_file(const std::filesystem::path& path, ByteView bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors of the last buffered bytes, such as a full disk; the
    // destructor would swallow them.
    if (!out.flush()) {
        throw Failure{"cannot write " + path.string()};
    }
}

// Unwraps a library result or ends the run. The library's own error is dropped, so `what` has to
// say which vault and which step. The value is moved out, which leaves no second copy of it in the
// result. The overload below takes results that carry no value.
template <class T, class E>
T checked(qv::Result<T, E> result, const std::string& what) {
    if (!result) {
        throw Failure{what};
    }
    return std::move(result).value();
}

template <class E>
void checked(qv::Result<void, E> result, const std::string& what) {
    if (!result) {
        throw Failure{what};
    }
}

// One change made to a vault, through the operation the program uses for it.
struct Step {
    // make_vector has one branch for each kind. PutUnstamped does not look at the stamp, and
    // Tombstone does not look at the plaintext.
    enum class Kind { Put, PutUnstamped, Tombstone } kind;
    std::string name;
    Bytes plaintext;
    std::uint64_t stamp = 0;
};

// For plaintexts written as text in this file; put_bytes takes the bytes as they are, so they need
// not be UTF-8.
Step put(std::string name, std::string_view json, std::uint64_t stamp) {
    return Step{Step::Kind::Put, std::move(name), bytes_of(json), stamp};
}
Step put_bytes(std::string name, Bytes plaintext, std::uint64_t stamp) {
    return Step{Step::Kind::Put, std::move(name), std::move(plaintext), stamp};
}
// The 0 only fills the field: the branch for this kind calls Vault::put_unstamped, which takes no
// stamp.
Step put_unstamped(std::string name, std::string_view json) {
    return Step{Step::Kind::PutUnstamped, std::move(name), bytes_of(json), 0};
}
Step tombstone(std::string name, std::uint64_t stamp) {
    return Step{Step::Kind::Tombstone, std::move(name), {}, stamp};
}

// plans() fills this by position, so the order of the fields must stay as it is there. `file` is
// the name on disk, the seed of the random stream and the key under which main finds the vault
// again. The steps are applied in the order given.
struct Plan {
    std::string file;
    std::string about;
    std::string password;
    KdfParams kdf;
    bool recovery = false;
    std::vector<Step> steps;
    // Entries whose plaintext is no text: given in hex.
    std::vector<std::string> binary;
};

// 2026-01-01T00:00:00Z, in the units of records and of entry stamps.
constexpr std::uint64_t kDay0 = 1'767'225'600;
// Stamps count milliseconds while the created_at and updated_at values in the JSON texts count
// seconds. kMs0 + 60'000 is therefore one minute after the start, the same moment as 1767225660 in
// a record.
constexpr std::uint64_t kMs0 = kDay0 * 1000;

// Entry names are written out and not drawn, so they stay the same between vaults and the expected
// order of entries can be read from the steps.
const std::string kLogin = "7c1e2a9d-4b3f-4e8a-9d52-0f6a1b2c3d4e";
const std::string kNote = "b5a0c3e1-8f2d-4c6b-a1e9-3d7f5a2b9c80";
const std::string kCard = "0e9d8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b";
const std::string kIdentity = "5f4e3d2c-1b0a-4f9e-8d7c-6b5a4f3e2d1c";
// In the plans this name is only ever deleted, never put, which gives a tombstone without an item
// before it. In the merges it is the item only the desktop has.
const std::string kGone = "c4d3e2f1-a0b9-4c8d-9e7f-6a5b4c3d2e1f";
// The router item in plans() repeats this text as the id of its attachment; the two must stay
// equal or the item points to an entry that is not there.
const std::string kAttachment = "att:9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
const std::string kMeta = "__quorvane_meta__";

// make_failures leans on the shape of three of these: v1-recovery has no entries and a recovery
// block, v1-items has at least two entries and no recovery block, and v2-tombstones ends in a
// recovery block after a version 2 entry. Changing those traits moves the offsets or the meaning
// of its cases.
std::vector<Plan> plans() {
    // All 256 values in a row are not valid UTF-8, so this plaintext can only go into the manifest
    // as hex, which is why its plan names the entry in `binary`.
    Bytes every_byte(256);
    for (std::size_t i = 0; i < every_byte.size(); ++i) {
        every_byte[i] = static_cast<std::uint8_t>(i);
    }
    return {
        {"v1-items.quorvane-vault",
         "Version 1: two items and the organisation record, no recovery block. Version 1 "
         "carries no stamps and no tombstones.",
         "correct horse battery staple",
         {8, 1, 1},
         false,
         {put_unstamped(
              kLogin,
              R"({"schema":1,"kind":"login","title":"Mail","username":"ada@example.org","password":"k8#Tq2!vLx9mWz","url":"https://mail.example.org","notes":"","totp":"JBSWY3DPEHPK3PXP","custom":[],"attachments":[],"tags":["personal"],"favorite":true,"archived":false,"folder":"2d1c0b9a-8f7e-4d6c-9b5a-4f3e2d1c0b9a","created_at":1767225600,"updated_at":1767225600})"),
          put_unstamped(
              kNote,
              R"({"schema":1,"kind":"note","title":"Wi-Fi","username":"","password":"","url":"","notes":"Network: Zuhause-5G\nKey: grün-Äpfel-42","totp":"","custom":[],"attachments":[],"tags":[],"favorite":false,"archived":false,"folder":"","created_at":1767225660,"updated_at":1767225660})"),
          put_unstamped(
              kMeta,
              R"({"members":[],"folders":[{"id":"2d1c0b9a-8f7e-4d6c-9b5a-4f3e2d1c0b9a","name":"Zuhause"}]})")},
         {}},
        {"v1-recovery.quorvane-vault",
         "A new vault as the program makes it: version 1, no entries, the recovery block. The "
         "password is taken as its UTF-8 bytes, exactly as typed.",
         "Grüße, Zoë — 🔑 2026",
         {8, 1, 1},
         true,
         {},
         {}},
        {"v2-tombstones.quorvane-vault",
         "Version 2 with stamps: an item changed in place, an item deleted (its tombstone "
         "keeps the place and the stamp of the deletion), a tombstone of a name this copy "
         "never held (as a merge brings one in), an unstamped entry (stamp 0), and the "
         "recovery block. Two lanes of Argon2id.",
         "tombstones & stamps",
         {16, 2, 2},
         true,
         {put(kLogin,
              R"({"schema":1,"kind":"login","title":"Bank","username":"ada","password":"first password","url":"https://bank.example.com","notes":"","totp":"","custom":[],"attachments":[],"tags":[],"favorite":false,"archived":false,"folder":"","created_at":1767225600,"updated_at":1767225600})",
              kMs0),
          put(kCard,
              R"({"schema":1,"kind":"card","title":"Visa","username":"ADA LOVELACE","password":"4111111111111111","url":"","notes":"","totp":"","custom":[{"label":"CVV","value":"123","secret":true},{"label":"Expiry","value":"12/29","secret":false}],"attachments":[],"tags":["cards"],"favorite":false,"archived":false,"folder":"","created_at":1767225601,"updated_at":1767225601})",
              kMs0 + 1'000),
          put(kNote,
              R"({"schema":1,"kind":"note","title":"Old note","username":"","password":"","url":"","notes":"to be deleted","totp":"","custom":[],"attachments":[],"tags":[],"favorite":false,"archived":false,"folder":"","created_at":1767225602,"updated_at":1767225602})",
              kMs0 + 2'000),
          put_unstamped(kMeta, R"({"members":[],"folders":[]})"), tombstone(kNote, kMs0 + 60'000),
          tombstone(kGone, kMs0 + 61'000),
          put(kLogin,
              R"({"schema":1,"kind":"login","title":"Bank","username":"ada","password":"second password","url":"https://bank.example.com","notes":"changed once","totp":"","custom":[],"attachments":[],"tags":[],"favorite":true,"archived":false,"folder":"","created_at":1767225600,"updated_at":1767225720})",
              kMs0 + 120'000),
          put(kIdentity,
              R"({"schema":1,"kind":"identity","title":"Passport","username":"Ada Lovelace","password":"","url":"","notes":"","totp":"","custom":[{"label":"Number","value":"X1234567","secret":true}],"attachments":[],"tags":[],"favorite":false,"archived":true,"folder":"","created_at":1767225780,"updated_at":1767225780})",
              kMs0 + 180'123)},
         {}},
        {"v2-attachment.quorvane-vault",
         "Version 2: an item with one attachment; the attachment's entry holds the file's "
         "raw bytes (here every byte value once), and the recovery block.",
         "attachments",
         {8, 1, 1},
         true,
         {put(kLogin,
              R"({"schema":1,"kind":"login","title":"Router","username":"admin","password":"r0uter!","url":"http://192.168.1.1","notes":"","totp":"","custom":[],"attachments":[],"tags":[],"favorite":false,"archived":false,"folder":"","created_at":1767225600,"updated_at":1767225600})",
              kMs0),
          put_bytes(kAttachment, every_byte, kMs0 + 5'000), put(kLogin, R"({"schema":1,"kind":"login","title":"Router","username":"admin","password":"r0uter!","url":"http://192.168.1.1","notes":"","totp":"","custom":[],"attachments":[{"id":"att:9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d","name":"bytes.bin","mime":"application/octet-stream","size":256,"category":"Documents"}],"tags":[],"favorite":false,"archived":false,"folder":"","created_at":1767225600,"updated_at":1767225605})", kMs0 + 5'000)},
         {kAttachment}},
    };
}

// Argon2id as the reference library computes it, before any HKDF.
Bytes raw_argon2id(ByteView password, ByteView salt, const KdfParams& kdf) {
    Bytes out(32);
    // The reference library takes passes first and memory second, the other way round from
    // KdfParams. A swap would show with {16, 2, 2}: 2 passes over 16 KiB in 2 lanes. 16 is also
    // the least memory Argon2 accepts for two lanes, 8 KiB for each.
    if (argon2id_hash_raw(kdf.t_cost, kdf.m_cost, kdf.p_cost, password.data(), password.size(),
                          salt.data(), salt.size(), out.data(), out.size()) != ARGON2_OK) {
        throw Failure{"argon2id"};
    }
    return out;
}

// The values between a sealed box and its content: the sender's one-time public key, the X25519
// result and the key made from both. make_vector prints them, and make_failures uses the key to
// build a box of its own.
struct SealParts {
    PublicKey ephemeral_public{};
    Key32 shared_secret;
    Key32 key;
};

// The sealed box opened by hand: the exchange by libsodium, the key by the
// library's derivation, which a reader checks against these.
SealParts seal_parts(const IdentityKeyPair& recipient, ByteView box) {
    SealParts parts;
    // The box begins with two header bytes, then the ephemeral public key of 32 bytes, then the
    // envelope. The box must be at least 34 bytes long; both callers pass one from a vault the
    // library has parsed.
    std::copy_n(box.begin() + 2, parts.ephemeral_public.size(), parts.ephemeral_public.begin());
    // libsodium returns non-zero when the result would be all zeros, which happens for a public
    // key of low order.
    if (crypto_scalarmult(parts.shared_secret.data(), recipient.secret_key.data(),
                          parts.ephemeral_public.data()) != 0) {
        throw Failure{"x25519"};
    }
    // Both public keys go into the derivation, the ephemeral one first. A box therefore depends on
    // the recipient's public key as well as on the shared secret.
    parts.key =
        checked(derive_seal_key(parts.shared_secret, parts.ephemeral_public, recipient.public_key),
                "seal key");
    return parts;
}

// The vault key and the label are all that is needed here; the entry's name is used only for the
// message. Called for live entries only, as a tombstone has no item to open.
Bytes item_key_of(const Key32& vault_key, const VaultEntry& entry) {
    return checked(aead_decrypt(vault_key, entry.wrapped_key, as_bytes(kItemKeyLabel)),
                   entry.entry_name + ": item key");
}

// Builds one vault from its plan, then takes the finished container apart again to collect its
// keys, and checks that each live entry reads back as it was put in. The file is written only
// after that. The return value is the vault's part of the manifest; `written` hands the same bytes
// to main, which needs them for the failure cases.
Json make_vector(const Plan& plan, const std::filesystem::path& out_dir, Bytes& written) {
    // Has to come before Vault::create, which already draws keys and nonces.
    seed_pool(plan.file);
    const ByteView password = as_bytes(plan.password);
    Vault vault = checked(Vault::create(password, plan.kdf), plan.file + ": create");
    std::optional<Key32> recovery_key;
    if (plan.recovery) {
        // Drawn after the vault is created. Drawing it earlier would shift the stream and change
        // the salt and keys of each vault that has a recovery key.
        recovery_key = checked(random_key32(), plan.file + ": recovery key");
        checked(vault.set_recovery_key(*recovery_key), plan.file + ": set recovery key");
    }
    // What each live name should hold when all steps are done. A later put replaces the text and a
    // tombstone removes the name: in v2-tombstones the login ends with "second password" and the
    // note is gone.
    std::map<std::string, Bytes> latest;
    for (const Step& step : plan.steps) {
        switch (step.kind) {
            case Step::Kind::Put:
                checked(vault.put(step.name, step.plaintext, step.stamp), plan.file + ": put");
                latest[step.name] = step.plaintext;
                break;
            case Step::Kind::PutUnstamped:
                checked(vault.put_unstamped(step.name, step.plaintext),
                        plan.file + ": put_unstamped");
                latest[step.name] = step.plaintext;
                break;
            case Step::Kind::Tombstone:
                // Goes to the container and not to the vault, since a deletion encrypts nothing.
                // For a name that was never put, the erase below finds nothing and does nothing.
                vault.container().tombstone(step.name, step.stamp);
                latest.erase(step.name);
                break;
        }
    }
    // Serialised once, here. The size in the manifest, the file on disk and the bytes handed to
    // main are all this one copy.
    const Bytes bytes = vault.to_bytes();

    // The key chain, step by step, through the same public functions a
    // reader uses: what a second implementation can check itself against.
    const VaultFile& file = vault.container();
    // Each key opens the next: password and salt give the kek, the kek opens the identity, the
    // identity opens the sealed vault key, and the vault key opens the item keys. A wrong link
    // stops the run at the following step.
    const Key32 kek = checked(derive_kek(password, file.salt(), plan.kdf), plan.file + ": kek");
    const IdentityKeyPair identity =
        checked(unwrap_identity(file.wrapped_identity(), kek), plan.file + ": identity");
    const Key32 vault_key =
        checked(open_sealed(identity, file.sealed_vault_key()), plan.file + ": vault key");

    // The Json type keeps the order of insertion, so the order of these lines is the order in the
    // manifest.
    Json keys;
    keys["kek"] = hex(kek.bytes());
    keys["identity_secret"] = hex(identity.secret_key.bytes());
    keys["identity_public"] = hex(identity.public_key);
    keys["vault_key"] = hex(vault_key.bytes());
    if (recovery_key) {
        const Key32 recovery_kek =
            checked(derive_recovery_kek(*recovery_key), plan.file + ": recovery kek");
        keys["recovery_kek"] = hex(recovery_kek.bytes());
    }
    // The links inside the derivations, computed apart from the library
    // where a library of their own has them.
    keys["argon2id_output"] = hex(raw_argon2id(password, file.salt(), plan.kdf));
    // vault_key above was opened by the library in one call. These are the inner values of that
    // same box, so a reader can find at which step it goes wrong.
    const SealParts seal = seal_parts(identity, file.sealed_vault_key());
    keys["seal_ephemeral_public"] = hex(seal.ephemeral_public);
    keys["seal_shared_secret"] = hex(seal.shared_secret.bytes());
    keys["seal_key"] = hex(seal.key.bytes());

    Json entries = Json::array();
    for (const VaultEntry& entry : file.entries()) {
        Json e;
        e["name"] = entry.entry_name;
        e["stamp"] = entry.stamp;
        e["deleted"] = entry.deleted;
        // A tombstone gets only its name, stamp and flag: there is no text in `latest` for it and
        // no item key.
        if (!entry.deleted) {
            // at() throws if the vault holds a live name that no step has put there, so an entry
            // too many does not pass unseen.
            const Bytes& plaintext = latest.at(entry.entry_name);
            // Guards the manifest: it would otherwise list the text from the plan even if the
            // vault held something else.
            if (checked(vault.get(entry.entry_name), plan.file + ": get") != plaintext) {
                throw Failure{plan.file + ": " + entry.entry_name + " reads back otherwise"};
            }
            const bool binary = std::find(plan.binary.begin(), plan.binary.end(),
                                          entry.entry_name) != plan.binary.end();
            if (binary) {
                e["plaintext_hex"] = hex(plaintext);
            } else {
                // JSON strings must be UTF-8, and the library's dump throws on other bytes. An
                // entry with such bytes has to be listed in the plan's `binary`.
                e["plaintext"] = std::string(plaintext.begin(), plaintext.end());
            }
            e["item_key"] = hex(item_key_of(vault_key, entry));
        }
        entries.push_back(std::move(e));
    }

    Json v;
    v["file"] = plan.file;
    v["about"] = plan.about;
    v["size"] = bytes.size();
    v["format_version"] = file.format_version();
    v["kdf_params"] = {
        {"m_cost", plan.kdf.m_cost}, {"t_cost", plan.kdf.t_cost}, {"p_cost", plan.kdf.p_cost}};
    v["salt"] = hex(file.salt());
    v["password"] = plan.password;
    if (recovery_key) {
        v["recovery_key"] = hex(recovery_key->bytes());
        v["recovery_key_text"] = qv::vault::encode_recovery_key(*recovery_key);
    } else {
        // The field is there in each vector, as null when there is no key; main tests it with
        // is_null to tell the two apart.
        v["recovery_key"] = nullptr;
    }
    v["keys"] = std::move(keys);
    v["entries"] = std::move(entries);

    write_file(out_dir / plan.file, bytes);
    written = bytes;
    return v;
}

// A vault file field by field, written here and not by the library, so that
// files the library would never write can be made: a name twice, a field
// of another length.
struct RawFields {
    // The fields stand in the order in which `of` fills them by position, which is also their
    // order in the file.
    std::uint8_t version = 2;
    std::uint8_t kdf_id = 1;
    KdfParams kdf;
    Bytes salt;
    PublicKey identity_public{};
    Bytes wrapped_identity;
    Bytes sealed_vault_key;
    std::vector<VaultEntry> entries;
    std::optional<Bytes> recovery;

    // Starts from bytes the library accepts and copies their fields out, so a case can change one
    // of them and leave the others right. Unchanged fields written back by bytes() give the same
    // layout, with version 1 entries losing their stamp and flag again.
    static RawFields of(ByteView file_bytes) {
        const VaultFile file = checked(VaultFile::parse(file_bytes), "raw fields");
        return RawFields{file.format_version(),
                         1,
                         file.kdf_params(),
                         file.salt(),
                         file.identity_public(),
                         file.wrapped_identity(),
                         file.sealed_vault_key(),
                         file.entries(),
                         file.recovery_wrapped_identity()};
    }

    // Writes the layout by hand with all numbers big-endian, high byte first: an m_cost of 8
    // becomes 00 00 00 08 at offset 10. Nothing is checked, and lengths are taken from the fields
    // as they are, so a changed field still has a length that fits it.
    Bytes bytes() const {
        Bytes out(kVaultMagic.begin(), kVaultMagic.end());
        const auto u8 = [&](std::uint8_t v) { out.push_back(v); };
        const auto u16 = [&](std::uint16_t v) {
            u8(static_cast<std::uint8_t>(v >> 8));
            u8(static_cast<std::uint8_t>(v));
        };
        const auto u32 = [&](std::uint32_t v) {
            u16(static_cast<std::uint16_t>(v >> 16));
            u16(static_cast<std::uint16_t>(v));
        };
        const auto raw = [&](ByteView b) { out.insert(out.end(), b.begin(), b.end()); };
        // A length of four bytes and then the content. The salt and the entry names do not use
        // this: their lengths take one and two bytes.
        const auto blob = [&](ByteView b) {
            u32(static_cast<std::uint32_t>(b.size()));
            raw(b);
        };
        u8(version);
        u8(kdf_id);
        u32(kdf.m_cost);
        u32(kdf.t_cost);
        u32(kdf.p_cost);
        u8(static_cast<std::uint8_t>(salt.size()));
        raw(salt);
        raw(identity_public);
        blob(wrapped_identity);
        blob(sealed_vault_key);
        u32(static_cast<std::uint32_t>(entries.size()));
        for (const VaultEntry& e : entries) {
            u16(static_cast<std::uint16_t>(e.entry_name.size()));
            raw(as_bytes(e.entry_name));
            blob(e.wrapped_key);
            blob(e.ciphertext);
            // Version 2 adds nine bytes to each entry: the stamp in two halves, the high one
            // first, and the flag byte. The flag is thus the last byte of an entry, which the
            // flag-byte-missing case relies on.
            if (version == 2) {
                u32(static_cast<std::uint32_t>(e.stamp >> 32));
                u32(static_cast<std::uint32_t>(e.stamp));
                u8(e.deleted ? 1 : 0);
            }
        }
        // No marker announces the recovery block; it is there if bytes are left after the last
        // entry. An absent value writes nothing, while an empty one writes a length of 0, and a
        // reader can tell these apart.
        if (recovery) {
            blob(*recovery);
        }
        return out;
    }
};

Json error_json(const VaultError& error) {
    // Indexed by the number of the error kind, so the names must stand in the order of
    // VaultErrorKind. The same holds for `codes` and the numbers of CryptoError.
    static const char* const kinds[] = {"Crypto",         "BadMagic", "UnsupportedVersion",
                                        "UnsupportedKdf", "Corrupt",  "NotFound"};
    static const char* const codes[] = {"Kdf", "Encrypt", "Decrypt", "Malformed", "KeyLength"};
    Json out;
    out["error"] = kinds[static_cast<std::size_t>(error.kind)];
    // `detail` means different things: for Crypto it is the number of the inner error and is
    // printed as its name; for an unsupported version or key derivation it is the number found in
    // the file. The other kinds print none.
    if (error.kind == VaultErrorKind::Crypto) {
        out["detail"] = codes[error.detail];
    } else if (error.kind == VaultErrorKind::UnsupportedVersion ||
               error.kind == VaultErrorKind::UnsupportedKdf) {
        out["detail"] = error.detail;
    }
    return out;
}

// What a file is given to: reading alone, an opening, or an opening with the
// password and then reading one entry.
struct Attempt {
    // The order must match the names in `steps` in case_json, which are looked up by number.
    enum class Step { Read, OpenWithPassword, OpenWithRecoveryKey, Get } step;
    std::string password;
    std::optional<Key32> recovery_key;
    std::string entry;
};

// These four makers fill just the fields their step uses. with_recovery_key is the one that sets
// recovery_key, which attempt reads without a test for that step.
Attempt read_only() {
    return Attempt{Attempt::Step::Read, {}, std::nullopt, {}};
}
Attempt with_password(std::string password) {
    return Attempt{Attempt::Step::OpenWithPassword, std::move(password), std::nullopt, {}};
}
Attempt with_recovery_key(const Key32& key) {
    return Attempt{Attempt::Step::OpenWithRecoveryKey, {}, key, {}};
}
Attempt get_entry(std::string password, std::string entry) {
    return Attempt{Attempt::Step::Get, std::move(password), std::nullopt, std::move(entry)};
}

// Returns the error of the first thing that fails, and no value when the attempt succeeds. A
// filled result therefore means refusal, the reverse of the library's results.
std::optional<VaultError> attempt(const Attempt& a, const Bytes& bytes) {
    switch (a.step) {
        case Attempt::Step::Read: {
            const auto file = VaultFile::parse(bytes);
            return file ? std::nullopt : std::optional(file.error());
        }
        case Attempt::Step::OpenWithPassword: {
            const auto vault = Vault::open_with_password(bytes, as_bytes(a.password));
            return vault ? std::nullopt : std::optional(vault.error());
        }
        case Attempt::Step::OpenWithRecoveryKey: {
            const auto vault = Vault::open_with_recovery_key(bytes, *a.recovery_key);
            return vault ? std::nullopt : std::optional(vault.error());
        }
        case Attempt::Step::Get: {
            const auto vault = Vault::open_with_password(bytes, as_bytes(a.password));
            // An error at opening is returned as it is and looks the same as one from the entry.
            // The cases for single entries therefore use the right password.
            if (!vault) {
                return vault.error();
            }
            const auto plaintext = vault->get(a.entry);
            return plaintext ? std::nullopt : std::optional(plaintext.error());
        }
    }
    // Each step returns inside the switch; this line gives the function a value on the path the
    // compiler still sees after it.
    return std::nullopt;
}

Json case_json(const std::string& name, const std::string& about, const Bytes& bytes,
               const Attempt& a) {
    static const char* const steps[] = {"read", "open_with_password", "open_with_recovery_key",
                                        "get"};
    Json c;
    // Describes what to do and with which bytes, but not the outcome: the failures add their error
    // afterwards. The bytes go into the manifest itself, so these cases have no files of their
    // own.
    c["name"] = name;
    c["about"] = about;
    c["bytes_hex"] = hex(bytes);
    c["step"] = steps[static_cast<std::size_t>(a.step)];
    // Unused inputs are left out rather than written empty, so a reader can go by which fields are
    // there.
    if (!a.password.empty()) {
        c["password"] = a.password;
    }
    if (a.recovery_key) {
        c["recovery_key"] = hex(a.recovery_key->bytes());
    }
    if (!a.entry.empty()) {
        c["entry"] = a.entry;
    }
    return c;
}

struct Golden {
    Bytes bytes;
    std::string password;
    std::optional<Key32> recovery_key;
    // Parses the bytes again at each call and returns a fresh copy, so a case can change its
    // fields without touching the next one's.
    RawFields fields() const { return RawFields::of(bytes); }
};

// `size` must not be larger than the input. The result is the first `size` bytes, so cut(r, 22)
// ends just before the salt's length byte at offset 22.
Bytes cut(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// Takes the bytes by value, so the golden vault stays as it is. at() throws for an offset past the
// end instead of writing there.
Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// Big-endian, like the format: the shifts are 24, 16, 8 and 0, so 33 becomes 00 00 00 21.
Bytes with_u32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    return bytes;
}

Bytes appended(Bytes bytes, std::initializer_list<std::uint8_t> tail) {
    bytes.insert(bytes.end(), tail);
    return bytes;
}

// Files that must be refused, each with the first error a reader meets. Made
// from the golden files by changing what each case names.
Json make_failures(const Golden& fresh, const Golden& items, const Golden& tombstones) {
    const Bytes& r = fresh.bytes;  // 307 bytes: version 1, no entries, the recovery block
    // There must be a recovery key here, so the plan behind `fresh` has to keep `recovery` set.
    const Key32& rk = *fresh.recovery_key;
    // Offsets in the fresh vault: the salt at 23, the identity public key at
    // 39, the wrapped identity's length at 71, the sealed key's at 137, the
    // entry count at 237, the recovery block at 241.
    struct Case {
        std::string name;
        std::string about;
        Bytes bytes;
        Attempt attempt;
        VaultError error;
    };
    const VaultError corrupt(VaultErrorKind::Corrupt);
    // Listed roughly in the order a reader meets the fields. In lanes-above-cap the memory is
    // raised to 520, which is 8 times 65, so that too little memory cannot be the reason for the
    // refusal. In work-above-cap both numbers lie below those refused in the cases before it, and
    // only their product is too large. In flag-byte-missing the 66 bytes cut off are the recovery
    // block, 4 + 62, and one more is the flag.
    std::vector<Case> cases = {
        {"empty", "no bytes at all", {}, read_only(), corrupt},
        {"seven-bytes", "shorter than the magic", cut(r, 7), read_only(), corrupt},
        {"bad-magic", "the last byte of the magic changed", with_byte(r, 7, 'X'), read_only(),
         VaultError(VaultErrorKind::BadMagic)},
        {"magic-only", "the magic and nothing else", cut(r, 8), read_only(), corrupt},
        {"version-0-alone", "version 0, and nothing after it", appended(cut(r, 8), {0}),
         read_only(), VaultError(VaultErrorKind::UnsupportedVersion, 0)},
        {"version-3", "version 3", with_byte(r, 8, 3), read_only(),
         VaultError(VaultErrorKind::UnsupportedVersion, 3)},
        {"version-alone", "version 1 and nothing after it", cut(r, 9), read_only(), corrupt},
        {"kdf-id-2", "key-derivation id 2", with_byte(r, 9, 2), read_only(),
         VaultError(VaultErrorKind::UnsupportedKdf, 2)},
        {"no-salt-length", "ends after the cost numbers", cut(r, 22), read_only(), corrupt},
        {"salt-cut", "ends inside the salt", cut(r, 30), read_only(), corrupt},
        {"identity-public-cut", "ends inside the identity public key", cut(r, 70), read_only(),
         corrupt},
        {"wrapped-identity-past-end", "a wrapped-identity length of 2^32 - 1",
         with_u32(r, 71, 0xFFFFFFFF), read_only(), corrupt},
        {"entry-count-past-end", "an entry count of 2^32 - 1 and no entries",
         with_u32(cut(r, 241), 237, 0xFFFFFFFF), read_only(), corrupt},
        {"name-not-utf8", "the first entry's name begins with the byte C0",
         with_byte(items.bytes, 243, 0xC0), read_only(), corrupt},
        {"flag-byte-missing", "version 2, the file ends before the last entry's flag byte",
         cut(tombstones.bytes, tombstones.bytes.size() - 66 - 1), read_only(), corrupt},
        {"recovery-length-cut", "three bytes after the last entry",
         appended(items.bytes, {0, 0, 0}), read_only(), corrupt},
        {"recovery-past-end", "a recovery length of 63 for 62 bytes", with_u32(r, 241, 63),
         read_only(), corrupt},
        {"byte-after-recovery", "one byte after the recovery block", appended(r, {0}), read_only(),
         corrupt},
        {"wrong-password", "the password with a space after it", r,
         with_password(fresh.password + " "), VaultError(CryptoError::Decrypt)},
        {"wrong-recovery-key", "another vault's recovery key", r,
         with_recovery_key(*tombstones.recovery_key), VaultError(CryptoError::Decrypt)},
        {"no-recovery-wrap", "a recovery key given to a vault without a recovery block",
         items.bytes, with_recovery_key(rk), VaultError(CryptoError::Decrypt)},
        {"empty-recovery-wrap", "a recovery block of length 0", appended(items.bytes, {0, 0, 0, 0}),
         with_recovery_key(rk), VaultError(CryptoError::Malformed)},
        {"memory-below-minimum", "m_cost 7", with_u32(r, 10, 7), with_password(fresh.password),
         VaultError(CryptoError::Kdf)},
        {"memory-above-cap", "m_cost 1,048,577 KiB", with_u32(r, 10, 1'048'577),
         with_password(fresh.password), VaultError(CryptoError::Kdf)},
        {"passes-above-cap", "t_cost 33", with_u32(r, 14, 33), with_password(fresh.password),
         VaultError(CryptoError::Kdf)},
        {"work-above-cap", "m_cost 262,144 KiB and t_cost 32: memory times passes over the cap",
         with_u32(with_u32(r, 10, 262'144), 14, 32), with_password(fresh.password),
         VaultError(CryptoError::Kdf)},
        {"lanes-above-cap", "p_cost 65 with m_cost 520", with_u32(with_u32(r, 10, 520), 18, 65),
         with_password(fresh.password), VaultError(CryptoError::Kdf)},
        {"no-lanes", "p_cost 0", with_u32(r, 18, 0), with_password(fresh.password),
         VaultError(CryptoError::Kdf)},
        {"wrapped-identity-header", "the wrapped identity's header is 02 01", with_byte(r, 75, 2),
         with_password(fresh.password), VaultError(CryptoError::Malformed)},
        {"wrapped-identity-altered", "the last byte of the wrapped identity's tag flipped",
         with_byte(r, 136, static_cast<std::uint8_t>(r[136] ^ 1)), with_password(fresh.password),
         VaultError(CryptoError::Decrypt)},
        {"sealed-box-header", "the sealed vault key's header is 01 01", with_byte(r, 142, 1),
         with_password(fresh.password), VaultError(CryptoError::Malformed)},
        {"sealed-low-order-ephemeral", "the sealed box's ephemeral key is all zeros",
         [&] {
             Bytes b = r;
             // The sealed box starts at 141 with its two header bytes, so the ephemeral key fills
             // 143 to 174. X25519 with such a point gives no usable secret, and the expected error
             // is the same as for a wrong key.
             std::fill(b.begin() + 143, b.begin() + 175, 0);
             return b;
         }(),
         with_password(fresh.password), VaultError(CryptoError::Decrypt)},
    };

    // Cases whose fields are made anew, under the golden vault's own keys.
    const Key32 kek =
        checked(derive_kek(as_bytes(fresh.password), fresh.fields().salt, fresh.fields().kdf),
                "failures: kek");
    const IdentityKeyPair identity =
        checked(unwrap_identity(fresh.fields().wrapped_identity, kek), "failures: identity");
    const Key32 vault_key =
        checked(open_sealed(identity, fresh.fields().sealed_vault_key), "failures: vault key");
    // One byte short of a 32-byte key. Encrypted under the right key and label it decrypts without
    // complaint, so the length is the one thing left to refuse.
    const Bytes thirty_one(31, 0x31);
    {
        RawFields f = fresh.fields();
        // bytes() writes 7 as the length, so the file still parses and the error comes from
        // Argon2id, which wants at least 8 bytes of salt.
        f.salt.resize(7);
        cases.push_back({"salt-7-bytes", "a salt of 7 bytes, which Argon2id refuses", f.bytes(),
                         with_password(fresh.password), VaultError(CryptoError::Kdf)});
    }
    {
        RawFields f = fresh.fields();
        f.wrapped_identity =
            checked(aead_encrypt(kek, thirty_one, as_bytes(kIdentityLabel)), "failures: wrap");
        cases.push_back({"identity-of-31-bytes",
                         "the wrapped identity holds 31 bytes under the right kek", f.bytes(),
                         with_password(fresh.password), VaultError(CryptoError::KeyLength)});
    }
    {
        RawFields f = fresh.fields();
        // Draws from the "failures" stream. The blocks that draw must keep their order, or the
        // bytes of the later cases change.
        const IdentityKeyPair other = checked(IdentityKeyPair::generate(), "failures: other");
        // The box holds the right vault key but the wrapped identity in the file is still the old
        // one, so the derived key does not fit.
        f.sealed_vault_key = checked(seal_to(other, vault_key), "failures: seal");
        cases.push_back({"sealed-to-another-key", "the vault key sealed to another identity",
                         f.bytes(), with_password(fresh.password),
                         VaultError(CryptoError::Decrypt)});
    }
    {
        // A box of 95 bytes whose envelope opens to 31 bytes: the envelope is
        // opened whatever its length, and only then is the value's length
        // looked at.
        RawFields f = fresh.fields();
        const SealParts seal = seal_parts(identity, f.sealed_vault_key);
        // The box is put together by hand: 2 header bytes, the old ephemeral key of 32, and an
        // envelope of 2 + 12 + 31 + 16 = 61, which makes 95. Keeping the old ephemeral key lets
        // seal.key stay the right key for it.
        f.sealed_vault_key = {0x01, 0x02};
        f.sealed_vault_key.insert(f.sealed_vault_key.end(), seal.ephemeral_public.begin(),
                                  seal.ephemeral_public.end());
        const Bytes body =
            checked(aead_encrypt(seal.key, thirty_one, as_bytes(kSealedLabel)), "failures: box");
        f.sealed_vault_key.insert(f.sealed_vault_key.end(), body.begin(), body.end());
        cases.push_back({"sealed-value-of-31-bytes",
                         "the sealed box holds a 31-byte value under the right sealed-box key",
                         f.bytes(), with_password(fresh.password),
                         VaultError(CryptoError::KeyLength)});
    }

    // Entries of the vault with items, read after it opened.
    const Key32 items_kek = checked(
        derive_kek(as_bytes(items.password), items.fields().salt, items.fields().kdf), "kek");
    const IdentityKeyPair items_identity =
        checked(unwrap_identity(items.fields().wrapped_identity, items_kek), "identity");
    const Key32 items_vault_key =
        checked(open_sealed(items_identity, items.fields().sealed_vault_key), "vault key");
    // Taken from the file and not from the constants, so the cases follow the entries as they
    // really stand.
    const std::string first = items.fields().entries.at(0).entry_name;
    const std::string second = items.fields().entries.at(1).entry_name;
    {
        RawFields f = items.fields();
        // A wrapped item key is bound to the vault key and a label, not to a name, so the copied
        // key still opens. It is the ciphertext that does not fit the second name, and the entry
        // is refused there.
        f.entries[1].wrapped_key = f.entries[0].wrapped_key;
        f.entries[1].ciphertext = f.entries[0].ciphertext;
        cases.push_back({"entry-under-another-name",
                         "the second entry holds the first one's key and ciphertext", f.bytes(),
                         get_entry(items.password, second), VaultError(CryptoError::Decrypt)});
    }
    {
        RawFields f = items.fields();
        f.entries[0].wrapped_key =
            checked(aead_encrypt(items_vault_key, thirty_one, as_bytes(kItemKeyLabel)), "item key");
        cases.push_back({"item-key-of-31-bytes",
                         "the first entry's wrapped key holds 31 bytes under the vault key",
                         f.bytes(), get_entry(items.password, first),
                         VaultError(CryptoError::KeyLength)});
    }
    {
        RawFields f = items.fields();
        // Flips the lowest bit of the last byte, which belongs to the authentication tag. The
        // length and the item key stay right.
        f.entries[0].ciphertext.back() ^= 1;
        cases.push_back({"ciphertext-altered",
                         "the last byte of the first entry's ciphertext flipped", f.bytes(),
                         get_entry(items.password, first), VaultError(CryptoError::Decrypt)});
    }
    {
        RawFields f = items.fields();
        // 2 header bytes and 12 of nonce make 14, so neither text nor tag is left. The file still
        // parses, because bytes() writes the new length.
        f.entries[0].ciphertext.resize(14);
        cases.push_back({"ciphertext-without-tag",
                         "the first entry's ciphertext is an envelope header and nonce alone",
                         f.bytes(), get_entry(items.password, first),
                         VaultError(CryptoError::Decrypt)});
    }

    Json out = Json::array();
    for (const Case& c : cases) {
        // Each case is tried before it is listed. One that succeeds, or fails with a different
        // error or detail, ends the run, so the manifest holds no expectation this code does not
        // meet.
        const auto got = attempt(c.attempt, c.bytes);
        if (!got || *got != c.error) {
            throw Failure{"failure vector " + c.name + " does not fail as listed"};
        }
        Json j = case_json(c.name, c.about, c.bytes, c.attempt);
        // Adds the error fields to the same object, after the inputs.
        j.update(error_json(c.error));
        out.push_back(std::move(j));
    }
    return out;
}

// Files that look wrong and are taken all the same.
Json make_tolerated(const Golden& fresh) {
    RawFields f = fresh.fields();
    // Only the plain field in the header changes; the wrapped identity and the sealed box stay as
    // they were.
    std::fill(f.identity_public.begin(), f.identity_public.end(), 0x00);
    const Bytes altered = f.bytes();
    for (const Attempt& a :
         {with_password(fresh.password), with_recovery_key(*fresh.recovery_key)}) {
        // A value from attempt is an error, so this stops the run if either way of opening refuses
        // the file.
        if (attempt(a, altered)) {
            throw Failure{"identity-public-ignored does not open"};
        }
    }
    Json c = case_json("identity-public-ignored",
                       "the header's identity public key is all zeros: opening computes the "
                       "public key from the unwrapped secret and derives the sealed-box key "
                       "with that one; the header's is kept as read",
                       altered, with_password(fresh.password));
    // case_json wrote the password alone. Both ways were tried above, so the recovery key is added
    // for a reader to try the second one too.
    c["recovery_key"] = hex(fresh.recovery_key->bytes());
    Json out = Json::array();
    out.push_back(std::move(c));
    return out;
}

// Lists a merged vault as it reads after opening, in the file's order. Plaintexts go in as text
// without a list of exceptions, so the entries used in the merges have to be UTF-8.
Json entries_json(const Vault& vault) {
    Json entries = Json::array();
    for (const VaultEntry& entry : vault.container().entries()) {
        Json e;
        e["name"] = entry.entry_name;
        e["stamp"] = entry.stamp;
        e["deleted"] = entry.deleted;
        if (!entry.deleted) {
            const Bytes plaintext = checked(vault.get(entry.entry_name), "merge: get");
            e["plaintext"] = std::string(plaintext.begin(), plaintext.end());
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Two copies of one vault changed apart, the phone's written by other
// software that repeats two names, and each merged into the other.
Json make_merges(const std::filesystem::path& out_dir) {
    // Its own stream, so the merge files do not depend on how much the failure cases have drawn.
    seed_pool("merge");
    const std::string password = "two copies";
    const KdfParams kdf{8, 1, 1};
    Vault desktop = checked(Vault::create(as_bytes(password), kdf), "merge: create");
    checked(desktop.set_recovery_key(checked(random_key32(), "merge: recovery key")),
            "merge: set recovery key");
    checked(
        desktop.put(kLogin, as_bytes(R"({"kind":"login","title":"Mail","password":"one"})"), kMs0),
        "merge: put");
    checked(desktop.put(kNote, as_bytes(R"({"kind":"note","title":"Old note"})"), kMs0 + 1'000),
            "merge: put");
    checked(desktop.put(kCard, as_bytes(R"({"kind":"card","title":"Visa"})"), kMs0 + 2'000),
            "merge: put");
    checked(desktop.put_unstamped(kMeta, as_bytes(R"({"members":[],"folders":[]})")), "merge: put");
    // Both copies descend from these bytes and so share their vault key, without which entries of
    // one could not be read in the other. `desktop` goes on from memory, and the phone is opened
    // from the bytes.
    const Bytes shared = desktop.to_bytes();
    // The second put was the note, so index 1 is its live entry, with stamp kMs0 + 1'000. It is
    // copied now because the phone deletes the note later and this older state is needed again.
    const VaultEntry note_before = desktop.container().entries().at(1);

    Vault phone = checked(Vault::open_with_password(shared, as_bytes(password)), "merge: open");
    checked(phone.put(kLogin, as_bytes(R"({"kind":"login","title":"Mail","password":"two"})"),
                      kMs0 + 60'000),
            "merge: put");
    // Newer than the note's own stamp by a minute, so the deletion wins over the live entry in
    // either direction of the merge.
    phone.container().tombstone(kNote, kMs0 + 61'000);
    checked(
        phone.put(kIdentity, as_bytes(R"({"kind":"identity","title":"Passport"})"), kMs0 + 62'000),
        "merge: put");
    // The identity has just been appended and is therefore last. This copy has to be taken before
    // the next put replaces it with the version stamped kMs0 + 63'000.
    const VaultEntry identity_first = phone.container().entries().back();
    checked(phone.put(kIdentity,
                      as_bytes(R"({"kind":"identity","title":"Passport","notes":"renewed"})"),
                      kMs0 + 63'000),
            "merge: put");

    // Newer than the card both copies share, which has kMs0 + 2'000, so the desktop's version has
    // to survive in both directions.
    checked(desktop.put(kCard, as_bytes(R"({"kind":"card","title":"Visa","notes":"new PIN"})"),
                        kMs0 + 90'000),
            "merge: put");
    checked(
        desktop.put(kGone, as_bytes(R"({"kind":"login","title":"Desktop only"})"), kMs0 + 91'000),
        "merge: put");
    // Taken after the desktop's own changes; `shared` above is the state before them.
    const Bytes desktop_bytes = desktop.to_bytes();

    // The phone's software appended where it should have replaced: the
    // identity's first version stands where the name first stood and its
    // newer one at the end, and the deleted note's old live entry after
    // its tombstone.
    RawFields phone_fields = RawFields::of(phone.to_bytes());
    // Saved before the next line overwrites the last place. The phone's file then has seven
    // entries for five names: login, the note's tombstone, card, meta, the older identity, the
    // live note and the newer identity. The older state thus stands before the newer one for one
    // name and after it for the other, and a reader that simply keeps the first or the last gets
    // one of them wrong.
    const VaultEntry identity_newer = phone_fields.entries.back();
    phone_fields.entries.back() = identity_first;
    phone_fields.entries.push_back(note_before);
    phone_fields.entries.push_back(identity_newer);
    const Bytes phone_bytes = phone_fields.bytes();

    struct Direction {
        std::string local;
        const Bytes& local_bytes;
        std::string incoming;
        const Bytes& incoming_bytes;
        std::string result;
        std::string about;
    };
    const Direction directions[] = {
        {"merge-desktop.quorvane-vault", desktop_bytes, "merge-phone.quorvane-vault", phone_bytes,
         "merge-desktop-after.quorvane-vault",
         "The phone's copy into the desktop's: the phone's edit and deletion win, its new item is "
         "appended; the desktop's newer card and its own item stay. The phone's repeated names "
         "count once each."},
        {"merge-phone.quorvane-vault", phone_bytes, "merge-desktop.quorvane-vault", desktop_bytes,
         "merge-phone-after.quorvane-vault",
         "The desktop's copy into the phone's: read first, the phone's file keeps one entry of "
         "each name, the newest; then the desktop's newer card replaces the phone's and its "
         "item is appended."},
    };
    write_file(out_dir / "merge-desktop.quorvane-vault", desktop_bytes);
    write_file(out_dir / "merge-phone.quorvane-vault", phone_bytes);
    Json out = Json::array();
    for (const Direction& d : directions) {
        // The local side is parsed anew for each direction, so the first merge does not leak into
        // the second. For the phone's file this step already brings the repeated names down to one
        // entry each.
        VaultFile local = checked(VaultFile::parse(d.local_bytes), "merge: local");
        // Works on the container without a password, by comparing stamps. Into the desktop, the
        // login goes from kMs0 to kMs0 + 60'000 and the note to its tombstone, while the phone's
        // older card loses to the one at kMs0 + 90'000.
        const std::size_t count = checked(local.merge_bytes(d.incoming_bytes), "merge: incoming");
        const Bytes result = local.to_bytes();
        write_file(out_dir / d.result, result);
        // Opening the result from its bytes shows that the merged file still works with the
        // password, and the entries listed below are read from it and not from memory.
        const Vault opened =
            checked(Vault::open_with_password(result, as_bytes(password)), "merge: result");
        Json m;
        m["about"] = d.about;
        m["local"] = d.local;
        m["incoming"] = d.incoming;
        m["result"] = d.result;
        m["count"] = count;
        m["password"] = password;
        m["entries"] = entries_json(opened);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

// Makes the vaults first, because the failure and tolerated cases are cut from their bytes, then
// the merges, and the manifest at the end. Returns 2 for a wrong command line and 1 when a step
// fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vault-vectors OUTDIR\n", stderr);
        return 2;
    }
    // Must come before the other libsodium calls. A second start returns 1 and is no error, so
    // only negative values count.
    if (sodium_init() < 0) {
        std::fputs("vault-vectors: libsodium does not start\n", stderr);
        return 1;
    }
    const std::filesystem::path out_dir = argv[1];
    // Installed before the first vault is made, so no key comes from the system's generator. The
    // pool has no content of its own until seed_pool runs, so code that draws must seed it first.
    qv::crypto::detail::set_random_source(&draw_from_pool);
    try {
        Json manifest;
        manifest["about"] =
            "Golden vault files: each was written once by the program's own code and is kept "
            "byte for byte. Texts are UTF-8; byte strings are hex.";
        manifest["vaults"] = Json::array();
        std::map<std::string, Golden> golden;
        for (const Plan& plan : plans()) {
            Bytes written;
            manifest["vaults"].push_back(make_vector(plan, out_dir, written));
            // Points into the array and holds only until the next vector is pushed, which is after
            // its last use here.
            const Json& made = manifest["vaults"].back();
            std::optional<Key32> recovery_key;
            if (!made["recovery_key"].is_null()) {
                recovery_key = Key32();
                // Takes the key back from its hex form in the manifest: 64 digits give 32 bytes.
                // This spares make_vector a second output for it.
                sodium_hex2bin(recovery_key->data(), Key32::kSize,
                               made["recovery_key"].get<std::string>().c_str(), 64, nullptr,
                               nullptr, nullptr);
            }
            golden[plan.file] = Golden{std::move(written), plan.password, recovery_key};
        }
        // Without this the failure cases would go on with the stream of the last plan, and a new
        // plan at the end would change their bytes.
        seed_pool("failures");
        manifest["failures"] = make_failures(golden.at("v1-recovery.quorvane-vault"),
                                             golden.at("v1-items.quorvane-vault"),
                                             golden.at("v2-tombstones.quorvane-vault"));
        manifest["tolerated"] = make_tolerated(golden.at("v1-recovery.quorvane-vault"));
        manifest["merges"] = make_merges(out_dir);
        // Written after all checks have passed, so a new manifest matches the files beside it. The
        // directory must exist already, as opening a file does not create it.
        std::ofstream out(out_dir / "vectors.json", std::ios::trunc);
        out << manifest.dump(2) << '\n';
        if (!out.flush()) {
            throw Failure{"cannot write vectors.json"};
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "vault-vectors: %s\n", failure.what.c_str());
        return 1;
    }
    return 0;
}
