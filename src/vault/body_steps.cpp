/*
 * Reads a profile's vault file as raw bytes and installs an already opened vault in the session,
 * leaving the opening between those two steps to the caller. Failures travel as plain text.
 */
#include "vault/body_steps.hpp"

#include "platform/files.hpp"
#include "vault/files.hpp"
#include "vault/texts.hpp"

namespace qv::vault {

Result<StoredVault, std::string> read_profile_vault(const Env& env,
                                                    const std::optional<std::string>& profile) {
    auto path = vault_path(env, profile);
    if (!path) {
        return path.failure();
    }
    // Filled by the same read that yields the bytes, so the two describe one file even if another
    // replaces it afterwards.
    platform::FileVersion version;
    auto bytes = platform::read_regular_file(*path, kMaxVaultFileBytes, &version);
    if (!bytes) {
        return fail(std::string(texts::kNoVaultFound));
    }
    return StoredVault{std::move(path).value(), std::move(bytes).value(), version};
}

records::ItemCount item_count_of(const crypto::Vault& vault) {
    return records::ItemCount{vault.container().live_count()};
}

records::ItemCount unlock_into(Session& session, ActivePath& active, crypto::Vault vault,
                               std::filesystem::path path, KnownVersion version) {
    // Counted before the move below, which leaves nothing dependable in vault to count.
    const records::ItemCount count = item_count_of(vault);
    set_unlocked(session, active, std::move(vault), std::move(path), version);
    return count;
}

Result<void, std::string> remove_if_present(const std::filesystem::path& path) {
    // An absent path succeeds here, so repeating a deletion is harmless.
    if (!platform::path_exists(path)) {
        return {};
    }
    auto removed = platform::remove_file(path);
    if (!removed) {
        return std::move(removed).failure();
    }
    return {};
}

}  // namespace qv::vault
