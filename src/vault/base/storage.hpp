// Where each profile's files lie in the data folder, and how the vault file
// is written.
#pragma once

#include "platform/files.hpp"
#include "vault/base/env.hpp"
#include "vault/base/errors.hpp"

#include <quorvane/crypto/fingerprint.hpp>
#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::vault {

// Keeps, in order, only the ASCII letters, digits, "-" and "_" of the id, so
// a profile id can never name a path outside the data folder.
std::string sanitize_profile_id(std::string_view id);

// The primary profile's vault file, the one the phone syncs.
inline constexpr std::string_view kDefaultVaultFileName = "default.quorvane-vault";

// The vault file of a profile: default.quorvane-vault for an absent or empty
// profile and for exactly "default"; profile-<sanitized id>.quorvane-vault
// otherwise. Fails only when the data folder cannot be named (System, with
// the text of the data folder's failure).
Result<std::filesystem::path, Error> vault_path(const Env& env,
                                                const std::optional<std::string>& profile);

// The authenticator secret of a profile: totp.secret, or
// totp-<sanitized id>.secret, by the same rule.
Result<std::filesystem::path, Error> totp_secret_path(const Env& env,
                                                      const std::optional<std::string>& profile);

// The largest vault file that is read, and so the largest that is written:
// a save past it would leave a file that no unlock can open. Far beyond any
// household vault (a hundred attachments at the 15 MB limit are 1.5 GiB).
inline constexpr std::uint64_t kMaxVaultFileBytes = std::uint64_t{4} << 30;

// A vault file as this process last read or wrote it: what the file system
// says of it, and a digest of its bytes. The first alone cannot tell a file
// replaced within one tick of a coarse clock (its inode number reused, its
// size the same) from the one it replaced; the digest can, against the note
// every writer leaves beside the file of what it put in place.
struct KnownFile {
    platform::FileVersion version;
    crypto::ContentDigest digest{};

    friend bool operator==(const KnownFile&, const KnownFile&) = default;
};

// The vault file this process last read or wrote; empty when it knows none
// (a vault not read from that file).
using KnownVersion = std::optional<KnownFile>;

// The version of bytes read from a file at `version`.
KnownFile known_file(const platform::FileVersion& version, crypto::ByteView bytes);

// The file at `path` read whole, as the version it is now; empty when it
// cannot be read.
KnownVersion read_known_version(const std::filesystem::path& path);

// Whether the file at `path` is still the one `known` names: the file
// system says the same of it and the last writer noted the same content.
// A file written by nothing that leaves the note counts as changed.
bool is_known_file(const std::filesystem::path& path, const KnownVersion& known);

// Writes the whole vault file to the path (mode 0600), streamed in pieces
// through a temporary file renamed over the old one; the folder must exist.
// A vault larger than `max_bytes` is refused before anything is written.
// Fails as System. For copies the user asks for; a profile's own vault file
// is written through save_vault_change.
Result<void, Error> write_vault_file(const std::filesystem::path& path, const crypto::Vault& vault,
                                     std::uint64_t max_bytes = kMaxVaultFileBytes);

struct SaveFailure {
    Error error;
    // Since this vault was read, its file came to hold another vault: the
    // holder must lock it rather than overwrite that one.
    bool must_lock = false;
};

// A locked write of a profile's vault file. Every process and thread that
// writes the file takes the advisory lock beside it first, so saves follow
// one another; while the lock is held, what another copy saved since
// `known` is brought into this vault before anything is changed, and nobody
// else writes the file.
class LockedWrite final {
public:
    // Creates the folder (0700) when missing, takes the lock, removes what
    // writers that died mid-write left behind and, when the file changed
    // since `known`, merges its entries into `vault` and takes its header
    // (the password or recovery key changed there). A file that cannot be
    // read as a vault is kept aside first, under a name with the clock's time.
    static Result<LockedWrite, SaveFailure> begin(const std::filesystem::path& path,
                                                  crypto::Vault& vault, KnownVersion& known,
                                                  const Clock& clock);

    // Replaces the file with the whole vault, crash-safely, and records the
    // new version in `known`.
    Result<void, Error> write(const crypto::Vault& vault,
                              std::uint64_t max_bytes = kMaxVaultFileBytes);

private:
    LockedWrite(std::filesystem::path path, KnownVersion& known, platform::FileLock lock)
        : m_path(std::move(path)), m_known(&known), m_lock(std::move(lock)) {}

    std::filesystem::path m_path;
    KnownVersion* m_known;
    platform::FileLock m_lock;
};

// The one way a change reaches a profile's vault file: within a locked
// write of the file, runs `change` on the vault and writes it. A change that fails, or
// whose file cannot be written, is taken back whole (VaultFile::undo_changes),
// so the vault stays as it was in memory and on disk. On a SaveFailure with
// must_lock, `must_lock` is set and the answer is Locked.
//   change: (crypto::Vault&) -> Result<T, Error>
template <class Change>
auto save_vault_change(const std::filesystem::path& path, crypto::Vault& vault, KnownVersion& known,
                       bool& must_lock, const Clock& clock, Change&& change)
    -> decltype(change(vault)) {
    auto locked = LockedWrite::begin(path, vault, known, clock);
    if (!locked) {
        must_lock = locked.error().must_lock;
        return fail(std::move(locked).error().error);
    }
    // Taken back on every way out but a written change, a throw included.
    struct Changes {
        crypto::VaultFile& container;
        bool kept = false;
        ~Changes() {
            if (!kept) {
                container.undo_changes();
            }
        }
    } changes{vault.container()};
    changes.container.begin_changes();
    auto outcome = change(vault);
    if (outcome) {
        auto written = locked->write(vault);
        if (written) {
            changes.kept = true;
            changes.container.keep_changes();
            return outcome;
        }
        outcome = std::move(written).failure();
    }
    return outcome;
}

// A locked write of a profile's vault file for a holder without the vault's key
// (the phone sync host, applying a push to a vault that is not open): the
// same lock as LockedWrite, so it follows every save of every copy, and
// the leftovers of dead writers removed; nothing is merged in. The holder
// reads the file while the lock is held and writes what it made of it. The folder
// must exist.
class KeylessLockedWrite final {
public:
    static Result<KeylessLockedWrite, Error> begin(const std::filesystem::path& path);

    // Replaces the file with the container, crash-safely.
    Result<void, Error> write(const crypto::VaultFile& file);

private:
    KeylessLockedWrite(std::filesystem::path path, platform::FileLock lock)
        : m_path(std::move(path)), m_lock(std::move(lock)) {}

    std::filesystem::path m_path;
    platform::FileLock m_lock;
};

// save_vault_change without a change, for a vault that knows no version of
// the file, by the system's clock.
Result<void, Error> save_vault_file(const std::filesystem::path& path, crypto::Vault& vault);

// Puts a new vault's file in place only where nothing is yet, so that of two
// creations at once exactly one succeeds: the other fails as VaultExists and
// leaves the first file whole. Records the version written in `known`.
Result<void, Error> create_vault_file(const std::filesystem::path& path, const crypto::Vault& vault,
                                      KnownVersion& known);

// Deletes a profile's vault file within a locked write of it, so that no save under
// way writes it back; nothing there is no error.
Result<void, Error> remove_vault_file(const std::filesystem::path& path);

// Where an export or a saved attachment is written: `dest` with its links
// followed. Refused as System when it lies in the data folder
// (a vault, profiles.json: an export must never replace them), when
// something other than a regular file is there, or when it holds a NUL.
Result<std::filesystem::path, Error> destination_path(const Env& env, const std::string& dest);

// A new random version-4 UUID in lower-case hyphenated text; nothing when
// the system random generator fails.
std::optional<std::string> random_uuid();

}  // namespace qv::vault
