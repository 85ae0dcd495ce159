// vault-vectors: writes the golden vault files of
// quorvane-crypto/tests/vectors/ and their manifest, vectors.json. A test
// tool, never shipped, and never run by a test: the files were made once
// and are kept as they are, because they stand for vaults that already lie
// on users' disks. A change of the format's code that would change them has
// to keep reading them instead.
//
//   vault-vectors OUTDIR
//
// The random generator is replaced by a ChaCha20 stream seeded from each
// file's name, so running it again with the same code gives the same bytes
// (a way to see whether the writer still writes what it wrote), and the
// keys, salts and nonces in the files are no secret of anyone's.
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

#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/crypto/random.hpp"
#include "quorvane/crypto/random_source.hpp"
#include "quorvane/crypto/sealedbox.hpp"
#include "quorvane/crypto/vault.hpp"
#include "vault/access/recovery.hpp"

namespace {

using namespace qv::crypto;
using Json = nlohmann::ordered_json;

struct Failure {
    std::string what;
};

// The stream of one file: far more than one vault draws.
std::array<std::uint8_t, 64 * 1024> g_pool;
std::size_t g_drawn = 0;

bool draw_from_pool(std::uint8_t* out, std::size_t size) {
    if (size > g_pool.size() - g_drawn) {
        return false;
    }
    std::memcpy(out, g_pool.data() + g_drawn, size);
    g_drawn += size;
    return true;
}

void seed_pool(std::string_view file_name) {
    std::array<std::uint8_t, randombytes_SEEDBYTES> seed{};
    crypto_generichash(seed.data(), seed.size(),
                       reinterpret_cast<const unsigned char*>(file_name.data()), file_name.size(),
                       nullptr, 0);
    randombytes_buf_deterministic(g_pool.data(), g_pool.size(), seed.data());
    g_drawn = 0;
}

std::string hex(ByteView bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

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
    enum class Kind { Put, PutUnstamped, Tombstone } kind;
    std::string name;
    Bytes plaintext;
    std::uint64_t stamp = 0;
};

Step put(std::string name, std::string_view json, std::uint64_t stamp) {
    return Step{Step::Kind::Put, std::move(name), bytes_of(json), stamp};
}
Step put_bytes(std::string name, Bytes plaintext, std::uint64_t stamp) {
    return Step{Step::Kind::Put, std::move(name), std::move(plaintext), stamp};
}
Step put_unstamped(std::string name, std::string_view json) {
    return Step{Step::Kind::PutUnstamped, std::move(name), bytes_of(json), 0};
}
Step tombstone(std::string name, std::uint64_t stamp) {
    return Step{Step::Kind::Tombstone, std::move(name), {}, stamp};
}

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
constexpr std::uint64_t kMs0 = kDay0 * 1000;

const std::string kLogin = "7c1e2a9d-4b3f-4e8a-9d52-0f6a1b2c3d4e";
const std::string kNote = "b5a0c3e1-8f2d-4c6b-a1e9-3d7f5a2b9c80";
const std::string kCard = "0e9d8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b";
const std::string kIdentity = "5f4e3d2c-1b0a-4f9e-8d7c-6b5a4f3e2d1c";
const std::string kGone = "c4d3e2f1-a0b9-4c8d-9e7f-6a5b4c3d2e1f";
const std::string kAttachment = "att:9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
const std::string kMeta = "__quorvane_meta__";

std::vector<Plan> plans() {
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

Json make_vector(const Plan& plan, const std::filesystem::path& out_dir) {
    seed_pool(plan.file);
    const ByteView password = as_bytes(plan.password);
    Vault vault = checked(Vault::create(password, plan.kdf), plan.file + ": create");
    std::optional<Key32> recovery_key;
    if (plan.recovery) {
        recovery_key = checked(random_key32(), plan.file + ": recovery key");
        checked(vault.set_recovery_key(*recovery_key), plan.file + ": set recovery key");
    }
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
                vault.container().tombstone(step.name, step.stamp);
                latest.erase(step.name);
                break;
        }
    }
    const Bytes bytes = vault.to_bytes();

    // The key chain, step by step, through the same public functions a
    // reader uses: what a second implementation can check itself against.
    const VaultFile& file = vault.container();
    const Key32 kek = checked(derive_kek(password, file.salt(), plan.kdf), plan.file + ": kek");
    const IdentityKeyPair identity =
        checked(unwrap_identity(file.wrapped_identity(), kek), plan.file + ": identity");
    const Key32 vault_key =
        checked(open_sealed(identity, file.sealed_vault_key()), plan.file + ": vault key");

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

    Json entries = Json::array();
    for (const VaultEntry& entry : file.entries()) {
        Json e;
        e["name"] = entry.entry_name;
        e["stamp"] = entry.stamp;
        e["deleted"] = entry.deleted;
        if (!entry.deleted) {
            const Bytes& plaintext = latest.at(entry.entry_name);
            if (checked(vault.get(entry.entry_name), plan.file + ": get") != plaintext) {
                throw Failure{plan.file + ": " + entry.entry_name + " reads back otherwise"};
            }
            const bool binary = std::find(plan.binary.begin(), plan.binary.end(),
                                          entry.entry_name) != plan.binary.end();
            if (binary) {
                e["plaintext_hex"] = hex(plaintext);
            } else {
                e["plaintext"] = std::string(plaintext.begin(), plaintext.end());
            }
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
        v["recovery_key"] = nullptr;
    }
    v["keys"] = std::move(keys);
    v["entries"] = std::move(entries);

    std::ofstream out(out_dir / plan.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw Failure{"cannot write " + (out_dir / plan.file).string()};
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vault-vectors OUTDIR\n", stderr);
        return 2;
    }
    if (sodium_init() < 0) {
        std::fputs("vault-vectors: libsodium does not start\n", stderr);
        return 1;
    }
    const std::filesystem::path out_dir = argv[1];
    qv::crypto::detail::set_random_source(&draw_from_pool);
    try {
        Json manifest;
        manifest["about"] =
            "Golden vault files: each was written once by the program's own code and is kept "
            "byte for byte. Texts are UTF-8; byte strings are hex.";
        manifest["vaults"] = Json::array();
        for (const Plan& plan : plans()) {
            manifest["vaults"].push_back(make_vector(plan, out_dir));
        }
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
