// The state the vault commands share for the life of the process: the
// unlocked vault (Session) and the file it is saved to (ActivePath).
//
// Lock order: Session may be held while ActivePath is taken, never the
// other way round, and nothing but copying, replacing or emptying the path
// happens while ActivePath is held. Setting the pair replaces the path while
// Session is still held, so a holder of Session that copies the path never
// sees one profile's vault with another's path.
#pragma once

#include "platform/files.hpp"
#include "vault/items/item_list.hpp"

#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace qv::vault {

struct Session final {
    std::mutex mutex;
    std::optional<crypto::Vault> vault;  // empty: locked
    // The version of the vault's file that this vault last read or wrote:
    // a save that finds another version on disk first takes in what the
    // other copy saved. Empty when unknown.
    std::optional<platform::FileVersion> on_disk;
    // What list_items read from `vault`; it checks itself against the vault
    // on every listing, and is wiped whenever the vault is let go.
    ItemListCache list_cache;
};

struct ActivePath final {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

// Unlocks: the vault goes into Session and its file into ActivePath, the
// path set while Session is held. A vault unlocked before, of this or another
// profile, is dropped (its keys wiped). `version` is the version of the file
// the vault was read from or written to, when there is one.
void set_unlocked(Session& session, ActivePath& active, crypto::Vault vault,
                  std::filesystem::path path,
                  std::optional<platform::FileVersion> version = std::nullopt);

// Locks: empties Session, then ActivePath.
void lock_vault(Session& session, ActivePath& active);

bool is_unlocked(Session& session);

// A copy of the active path, taken under its lock; "Vault is locked." when
// there is none.
Result<std::filesystem::path, std::string> active_vault_path(ActivePath& active);

}  // namespace qv::vault
