/*
 * Swaps the unlocked vault and its file's path in and out of the shared state under the two locks.
 * The old vault is moved into a local declared before the locks, so it is destroyed only after
 * they are released.
 */
#include "vault/core/session.hpp"

#include "vault/core/texts.hpp"

namespace qv::vault {

void set_unlocked(Session& session, ActivePath& active, crypto::Vault vault,
                  std::filesystem::path path, std::optional<platform::FileVersion> version) {
    std::optional<crypto::Vault> previous;
    {
        const std::lock_guard session_lock(session.mutex);
        previous = std::exchange(session.vault, std::move(vault));
        session.on_disk = version;
        session.list_cache.clear();
        const std::lock_guard path_lock(active.mutex);
        active.path = std::move(path);
    }
    // `previous` is dropped here, outside the locks; its keys are wiped.
}

void lock_vault(Session& session, ActivePath& active) {
    std::optional<crypto::Vault> previous;
    {
        const std::lock_guard session_lock(session.mutex);
        previous = std::exchange(session.vault, std::nullopt);
        session.list_cache.clear();
    }
    // Session is already released here, so for a moment another thread can find no vault and still
    // copy a path.
    const std::lock_guard path_lock(active.mutex);
    active.path.reset();
}

bool is_unlocked(Session& session) {
    const std::lock_guard lock(session.mutex);
    return session.vault.has_value();
}

Result<std::filesystem::path, std::string> active_vault_path(ActivePath& active) {
    const std::lock_guard lock(active.mutex);
    if (!active.path) {
        return fail(std::string(texts::kVaultLocked));
    }
    // The copy is made before `lock` is destroyed.
    return *active.path;
}

}  // namespace qv::vault
