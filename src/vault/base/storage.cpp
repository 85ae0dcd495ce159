#include "vault/base/storage.hpp"

#include "platform/files.hpp"
#include "records/list_file.hpp"

#include <quorvane/crypto/random.hpp>

#include <array>
#include <cerrno>

namespace qv::vault {

namespace fs = std::filesystem;

namespace {

bool selects_default(const std::optional<std::string>& profile) {
    // Tested on the text as sent: " default" is a profile of its own.
    return !profile || profile->empty() || *profile == "default";
}

Result<fs::path, Error> profile_file(const Env& env, const std::optional<std::string>& profile,
                                     std::string_view default_name, std::string_view prefix,
                                     std::string_view extension) {
    const auto& dir = env.data_dir();
    if (!dir) {
        return system_failure(dir.error());
    }
    if (selects_default(profile)) {
        return *dir / default_name;
    }
    std::string name(prefix);
    name += sanitize_profile_id(*profile);
    name += extension;
    return *dir / name;
}

struct OpenedVaultFile {
    platform::AtomicFile file;
    crypto::ContentDigest digest;
};

// The vault streamed into a new temporary file beside `path`, ready to be
// put in place, with the digest of what it holds; refused before anything is
// written when it would be larger than `max_bytes`.
Result<OpenedVaultFile, Error> open_vault_file(const fs::path& path, const crypto::VaultFile& vault,
                                               std::uint64_t max_bytes) {
    if (vault.byte_size() > max_bytes) {
        return system_failure(platform::os_error_text(EFBIG));
    }
    // Streamed in pieces: a large vault needs no buffer of its whole size.
    auto file = platform::AtomicFile::create(path, platform::kPrivateFileMode);
    if (!file) {
        return system_failure(std::move(file).error());
    }
    crypto::ContentHasher hasher;
    vault.write_to([&file, &hasher](crypto::ByteView piece) {
        hasher.add(piece);
        return file->write(piece);
    });
    return OpenedVaultFile{std::move(file).value(), hasher.finish()};
}

// Puts the new file in place under the lock, the note of its content left
// first: should the process die between the two, the note names a file that
// is not there, and the next holder only reads the file again. The other
// order would leave the note of the replaced file beside its successor.
Result<void, Error> place_noted(platform::FileLock& lock, OpenedVaultFile& opened,
                                bool only_new = false) {
    if (auto noted = lock.leave_note(opened.digest); !noted) {
        return system_failure(std::move(noted).error());
    }
    return system_step(only_new ? opened.file.commit_new() : opened.file.commit());
}

// The lock every writer of the file takes, and once it is held, whatever
// writers that died mid-write left behind removed.
Result<platform::FileLock, std::string> take_write_lock(const fs::path& path) {
    auto lock = platform::FileLock::take(platform::lock_path_for(path));
    if (lock) {
        platform::remove_temp_leftovers(path);
    }
    return lock;
}

// The same, for a writer that may be the first in its folder: the folder is
// made first, private, since the lock lies in it.
Result<platform::FileLock, std::string> make_folder_and_take_write_lock(const fs::path& path) {
    if (path.has_parent_path()) {
        if (auto made = platform::create_private_dirs(path.parent_path()); !made) {
            return fail(std::move(made).error());
        }
    }
    return take_write_lock(path);
}

std::optional<crypto::ContentDigest> noted_digest(const fs::path& vault_file) {
    constexpr std::size_t kSize = std::tuple_size_v<crypto::ContentDigest>;
    const auto note = platform::read_regular_file(platform::lock_path_for(vault_file), kSize);
    if (!note || note->size() != kSize) {
        return std::nullopt;
    }
    crypto::ContentDigest digest{};
    std::copy(note->begin(), note->end(), digest.begin());
    return digest;
}

}  // namespace

std::string sanitize_profile_id(std::string_view id) {
    std::string kept;
    for (const char c : id) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || digit || c == '-' || c == '_') {
            kept += c;
        }
    }
    return kept;
}

Result<fs::path, Error> vault_path(const Env& env, const std::optional<std::string>& profile) {
    return profile_file(env, profile, kDefaultVaultFileName, "profile-", ".quorvane-vault");
}

Result<fs::path, Error> totp_secret_path(const Env& env,
                                         const std::optional<std::string>& profile) {
    return profile_file(env, profile, "totp.secret", "totp-", ".secret");
}

KnownFile known_file(const platform::FileVersion& version, crypto::ByteView bytes) {
    return KnownFile{version, crypto::ContentHasher::of(bytes)};
}

KnownVersion read_known_version(const fs::path& path) {
    platform::FileVersion version;
    const auto bytes = platform::read_regular_file(path, kMaxVaultFileBytes, &version);
    if (!bytes) {
        return std::nullopt;
    }
    return known_file(version, *bytes);
}

bool is_known_file(const fs::path& path, const KnownVersion& known) {
    if (!known || platform::file_version(path) != known->version) {
        return false;
    }
    return noted_digest(path) == known->digest;
}

Result<void, Error> write_vault_file(const fs::path& path, const crypto::Vault& vault,
                                     std::uint64_t max_bytes) {
    auto opened = open_vault_file(path, vault.container(), max_bytes);
    if (!opened) {
        return opened.failure();
    }
    return system_step(opened->file.commit());
}

Result<LockedWrite, SaveFailure> LockedWrite::begin(const fs::path& path, crypto::Vault& vault,
                                                    KnownVersion& known, const Clock& clock) {
    const auto io_failure = [](std::string text) {
        return fail(SaveFailure{Error::system(std::move(text))});
    };
    auto lock = make_folder_and_take_write_lock(path);
    if (!lock) {
        return io_failure(std::move(lock).error());
    }

    LockedWrite locked(path, known, std::move(lock).value());
    if (!platform::file_version(path)) {
        // Removed (by hand, or by a reset in another copy): written anew from
        // this vault, which is the only copy left of it; locking would drop
        // that copy with the change being saved.
        return locked;
    }
    if (is_known_file(path, known)) {
        return locked;  // nobody wrote it since
    }
    KnownVersion read_version;
    std::optional<crypto::VaultFile> disk;
    platform::FileVersion version;
    if (auto bytes = platform::read_regular_file(path, kMaxVaultFileBytes, &version)) {
        read_version = known_file(version, *bytes);
        if (auto parsed = crypto::VaultFile::parse(*bytes)) {
            disk = std::move(parsed).value();
        }
    }
    if (!disk) {
        // Never overwrite what was not read without keeping it.
        auto kept = records::keep_unreadable_copy(path, unix_seconds(clock()));
        if (!kept) {
            return io_failure(std::move(kept).error());
        }
        return locked;
    }
    if (disk->identity_public() != vault.container().identity_public()) {
        return fail(SaveFailure{ErrorKind::Locked, true});
    }
    // The merge needs no key: entries are compared by stamp and bytes.
    vault.container().merge(*disk);
    vault.container().take_header(*disk);
    known = read_version;
    return locked;
}

Result<void, Error> LockedWrite::write(const crypto::Vault& vault, std::uint64_t max_bytes) {
    auto opened = open_vault_file(m_path, vault.container(), max_bytes);
    if (!opened) {
        return opened.failure();
    }
    if (auto placed = place_noted(m_lock, *opened); !placed) {
        return placed;
    }
    if (const auto version = platform::file_version(m_path)) {
        *m_known = KnownFile{*version, opened->digest};
    } else {
        m_known->reset();
    }
    return {};
}

Result<KeylessLockedWrite, Error> KeylessLockedWrite::begin(const fs::path& path) {
    auto lock = take_write_lock(path);
    if (!lock) {
        return system_failure(std::move(lock).error());
    }
    return KeylessLockedWrite(path, std::move(lock).value());
}

Result<void, Error> KeylessLockedWrite::write(const crypto::VaultFile& file) {
    auto opened = open_vault_file(m_path, file, kMaxVaultFileBytes);
    if (!opened) {
        return opened.failure();
    }
    return place_noted(m_lock, *opened);
}

Result<void, Error> save_vault_file(const fs::path& path, crypto::Vault& vault) {
    KnownVersion known;
    bool must_lock = false;
    return save_vault_change(path, vault, known, must_lock, system_clock(),
                             [](crypto::Vault&) -> Result<void, Error> { return {}; });
}

Result<void, Error> create_vault_file(const fs::path& path, const crypto::Vault& vault,
                                      KnownVersion& known) {
    auto lock = make_folder_and_take_write_lock(path);
    if (!lock) {
        return system_failure(std::move(lock).error());
    }
    auto opened = open_vault_file(path, vault.container(), kMaxVaultFileBytes);
    if (!opened) {
        return opened.failure();
    }
    if (auto placed = place_noted(*lock, *opened, true); !placed) {
        if (platform::path_exists(path)) {
            return fail(ErrorKind::VaultExists);
        }
        return placed;
    }
    if (const auto version = platform::file_version(path)) {
        known = KnownFile{*version, opened->digest};
    }
    return {};
}

Result<void, Error> remove_vault_file(const fs::path& path) {
    if (!platform::path_exists(path)) {
        return {};
    }
    auto lock = platform::FileLock::take(platform::lock_path_for(path));
    if (!lock) {
        return system_failure(std::move(lock).error());
    }
    auto removed = platform::remove_file(path);
    if (!removed) {
        return system_failure(std::move(removed).error());
    }
    return {};
}

Result<fs::path, Error> destination_path(const Env& env, const std::string& dest) {
    // Without a data folder there is none of the program's files to keep
    // safe; the other checks still hold.
    const fs::path data = env.data_dir() ? *env.data_dir() : fs::path();
    return system_step(platform::user_destination(dest, data));
}

std::optional<std::string> random_uuid() {
    auto uuid = crypto::random_uuid();
    if (!uuid) {
        return std::nullopt;
    }
    return std::move(uuid).value();
}

}  // namespace qv::vault
