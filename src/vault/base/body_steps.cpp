/*
 * Reads a profile's vault file, opens it and puts the result into the session, and holds the small
 * steps that commands share around that. The file's bytes travel with a note of the version they
 * came from, and that note goes into the session along with the opened vault. Opening is left to
 * the caller's function, so one path serves different kinds of key.
 */
#include "vault/base/steps.hpp"

#include "platform/files.hpp"
#include "vault/base/storage.hpp"

#include <mutex>
#include <utility>

namespace qv::vault {

Result<StoredVault, Error> read_profile_vault(const Env& env,
                                              const std::optional<std::string>& profile) {
    auto path = vault_path(env, profile);
    if (!path) {
        return path.failure();
    }
    platform::FileVersion version;
    auto bytes = platform::read_regular_file(*path, kMaxVaultFileBytes, &version);
    if (!bytes) {
        // Every failed read gets this one answer, whatever its cause.
        return fail(ErrorKind::NoVault);
    }
    // The note is made from the bytes before the return moves them out.
    const KnownFile known = known_file(version, *bytes);
    return StoredVault{std::move(path).value(), std::move(bytes).value(), known};
}

records::ItemCount item_count_of(const crypto::Vault& vault) {
    return records::ItemCount{vault.container().live_count()};
}

records::ItemCount unlock_into(Session& session, ActivePath& active, crypto::Vault vault,
                               std::filesystem::path path, KnownVersion version) {
    // Counted first, because the next call moves the vault away.
    const records::ItemCount count = item_count_of(vault);
    set_unlocked(session, active, std::move(vault), std::move(path), version);
    return count;
}

Result<records::ItemCount, Error> unlock_current_file(const Env& env, Session& session,
                                                      ActivePath& active,
                                                      const std::optional<std::string>& profile,
                                                      const OpenStored& open) {
    auto stored = read_profile_vault(env, profile);
    if (!stored) {
        return stored.failure();
    }
    KnownVersion version = stored->version;
    // The file's bytes become the vault's: its entries are not copied again.
    auto vault = open(std::move(stored->bytes));
    if (!vault) {
        return vault.failure();
    }
    std::optional<crypto::Vault> previous;
    records::ItemCount count;
    {
        // Held from the check of the file until the vault is installed, so a save through this
        // session cannot fall between the two.
        auto held = session.hold();
        // A save that landed during the derivation shows as another version
        // of the path, or as another note of what its writer put there.
        if (platform::path_exists(stored->path) && !is_known_file(stored->path, version)) {
            platform::FileVersion again_version;
            auto again =
                platform::read_regular_file(stored->path, kMaxVaultFileBytes, &again_version);
            // If this second read fails, the vault and version from the first one stand.
            if (again) {
                const KnownFile again_known = known_file(again_version, *again);
                // Equal digests mean equal contents, so the vault already opened is kept and only
                // its version note is renewed. With different contents the file is opened again;
                // if the key no longer fits, for instance after a password change, the unlock
                // fails and the session keeps what it had.
                if (again_known.digest != version->digest) {
                    auto reopened = open(std::move(again).value());
                    if (!reopened) {
                        return reopened.failure();
                    }
                    vault = std::move(reopened);
                }
                version = again_known;
            }
        }
        count = item_count_of(*vault);
        // Saves take in what another copy wrote after this version.
        previous =
            set_unlocked(held, active, std::move(vault).value(), std::move(stored->path), version);
    }
    // `previous` is dropped here, outside the locks; its keys are wiped.
    return count;
}

// A file that is already absent counts as removed, so repeating the call succeeds.
Result<void, Error> remove_if_present(const std::filesystem::path& path) {
    if (!platform::path_exists(path)) {
        return {};
    }
    auto removed = platform::remove_file(path);
    if (!removed) {
        return system_failure(std::move(removed).error());
    }
    return {};
}

}  // namespace qv::vault
