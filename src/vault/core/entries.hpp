// How the vault's entries are read as items, and the steps every command
// body shares around the unlocked vault.
#pragma once

#include "records/item_record.hpp"
#include "vault/core/storage.hpp"
#include "vault/core/session.hpp"
#include "vault/core/texts.hpp"

#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qv::vault {

// The reserved entry of the organisation record.
inline constexpr std::string_view kMetaEntryName = "__quorvane_meta__";
// Every attachment entry's name begins with these four bytes.
inline constexpr std::string_view kAttachmentPrefix = "att:";

// An entry name that can be an item's: neither the metadata entry nor an
// attachment entry (compared byte for byte, so "ATT:x" is an item name).
bool is_item_name(std::string_view name) noexcept;
bool is_attachment_name(std::string_view name) noexcept;

// The names of the live items in entry-list order, repeats included. The
// views are valid until the container changes.
std::vector<std::string_view> live_item_names(const crypto::VaultFile& container);

enum class ItemReadFailure {
    Unreadable,  // no live entry of the name, or it does not decrypt
    Corrupt,     // it decrypts but is not an item record
};

// The record stored under the name (the first live entry of it).
Result<records::ItemRecord, ItemReadFailure> read_item(const crypto::Vault& vault,
                                                       std::string_view id);
// The same through a reader that a walk over many items keeps.
Result<records::ItemRecord, ItemReadFailure> read_item(crypto::EntryReader& reader,
                                                       std::string_view id);

// Stores the record under the id with the stamp (UNIX milliseconds). Every
// change a user makes is stamped with the time it was made, so that a stale
// copy from the phone never wins a merge against it.
Result<bool, crypto::VaultError> store_item(crypto::Vault& vault, std::string_view id,
                                            const records::ItemRecord& record, std::uint64_t stamp);

// Runs `read` on the unlocked vault under the Session lock.
//   read: (const crypto::Vault&) -> Result<T, std::string>
template <class Read>
auto with_vault(Session& session, Read&& read) -> decltype(read(*session.vault)) {
    const std::lock_guard lock(session.mutex);
    if (!session.vault) {
        return fail(std::string(texts::kVaultLocked));
    }
    return read(static_cast<const crypto::Vault&>(*session.vault));
}

// Saves a change of the unlocked vault in Session (held by the caller) to
// its file through save_vault_change. When the file now holds another vault,
// the vault is locked instead of written.
//   change: (crypto::Vault&) -> Result<T, std::string>
template <class Change>
auto save_session_change(Session& session, const std::filesystem::path& path, Change&& change)
    -> decltype(change(*session.vault)) {
    bool must_lock = false;
    auto outcome = save_vault_change(path, *session.vault, session.on_disk, must_lock, change);
    if (must_lock) {
        session.vault.reset();  // its keys are wiped
        session.on_disk.reset();
    }
    return outcome;
}

// The steps every changing command shares: copy the active path (the
// ActivePath lock is released at once), lock Session for the rest, run the
// change on the unlocked vault, then write the whole vault file. A change
// that fails, or that cannot be written, is taken back: a failed command
// leaves the vault as it was, in memory and on disk.
//   change: (crypto::Vault&) -> Result<T, std::string>
template <class Change>
auto change_vault(Session& session, ActivePath& active, Change&& change)
    -> decltype(change(*session.vault)) {
    auto path = active_vault_path(active);
    if (!path) {
        return path.failure();
    }
    const std::lock_guard lock(session.mutex);
    if (!session.vault) {
        return fail(std::string(texts::kVaultLocked));
    }
    return save_session_change(session, *path, change);
}

}  // namespace qv::vault
