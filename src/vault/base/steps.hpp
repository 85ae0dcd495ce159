// The steps every command body shares around the unlocked vault: how the
// vault's entries are read as items, reading and changing the vault under the
// Session lock, looking an item up by a caller's id and walking every live
// item, and, for the lifecycle, recovery, profile and authenticator bodies,
// reading a profile's vault file and putting an opened vault into the session.
#pragma once

#include "records/item_record.hpp"
#include "records/results.hpp"
#include "records/wipe.hpp"
#include "vault/base/env.hpp"
#include "vault/base/errors.hpp"
#include "vault/base/session.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/bytes.hpp>
#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::vault {

// --- Entries as items, and reading and changing the vault under Session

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
//   read: (const crypto::Vault&) -> Result<T, Error>
template <class Read>
auto with_vault(Session& session, Read&& read)
    -> decltype(read(std::declval<const crypto::Vault&>())) {
    auto held = session.hold();
    if (!held.vault()) {
        return fail(ErrorKind::Locked);
    }
    return read(static_cast<const crypto::Vault&>(*held.vault()));
}

// Saves a change of the unlocked vault in the held Session to its file
// through save_vault_change. When the file now holds another vault, the
// vault is locked instead of written.
//   change: (crypto::Vault&) -> Result<T, Error>
template <class Change>
auto save_session_change(Session::Held& held, const std::filesystem::path& path, const Clock& clock,
                         Change&& change) -> decltype(change(std::declval<crypto::Vault&>())) {
    bool must_lock = false;
    auto outcome = save_vault_change(path, *held.vault(), held.on_disk(), must_lock, clock, change);
    if (must_lock) {
        (void)held.release();  // its keys are wiped
    }
    return outcome;
}

// The steps every changing command shares: copy the active path (the
// ActivePath lock is released at once), lock Session for the rest, run the
// change on the unlocked vault, then write the whole vault file. A change
// that fails, or that cannot be written, is taken back: a failed command
// leaves the vault as it was, in memory and on disk.
//   change: (crypto::Vault&) -> Result<T, Error>
template <class Change>
auto change_vault(const Env& env, Session& session, ActivePath& active, Change&& change)
    -> decltype(change(std::declval<crypto::Vault&>())) {
    auto path = active_vault_path(active);
    if (!path) {
        return path.failure();
    }
    auto held = session.hold();
    if (!held.vault()) {
        return fail(ErrorKind::Locked);
    }
    return save_session_change(held, *path, env.clock(), change);
}

// --- Items by a caller's id, and walks over every live item

// The item a caller names. A name that cannot be an item's (the metadata
// entry, an attachment entry) is Unreadable, so that no item command reads or
// overwrites those entries through an id it was handed.
Result<records::ItemRecord, ItemReadFailure> find_item(const crypto::Vault& vault,
                                                       std::string_view id);

// The failure of a command about one item that does not read: ItemNotFound
// or ItemCorrupt.
ErrorKind item_failure(ItemReadFailure failure);
// The failure of a walk over every item at one that does not read:
// SomeItemUnreadable or SomeItemCorrupt.
ErrorKind walk_failure(ItemReadFailure failure);

enum class OnUnreadable {
    Fail,  // the first item that does not read ends the walk with its failure
    Skip,  // items that do not read are left out
};

// Reads every live item in entry-list order and hands it to `visit` as
// (std::string_view id, records::ItemRecord&& record); the id is valid until
// the container changes. Each record is dropped before the next is read, so
// a walk over a large vault holds one record at a time, not all of them.
// With Fail the walk fails with walk_failure of the first item that does not
// read.
template <class Visit>
Result<void, Error> for_each_live_item(const crypto::Vault& vault, OnUnreadable on_unreadable,
                                       Visit&& visit) {
    crypto::EntryReader reader(vault);
    for (const std::string_view name : live_item_names(vault.container())) {
        auto record = read_item(reader, name);
        const records::WipeOnExit wiped(record);
        if (record) {
            visit(name, std::move(record).value());
        } else if (on_unreadable == OnUnreadable::Fail) {
            return fail(walk_failure(record.error()));
        }
    }
    return {};
}

// The summary of list_items for the item; the record's texts are moved out.
records::ItemSummary summary_of(std::string_view id, records::ItemRecord& record);
// The summary under which list_items shows an item that does not read: its
// id, with "Could not read an item." or "An item is corrupted." (texts.hpp)
// as its title and nothing else. One such entry, pushed by a
// faulty phone or left on disk, must not hide every other item, and the
// user has to see it to delete it.
records::ItemSummary unreadable_summary(std::string_view id, ItemReadFailure failure);

// The positions of `keys` in stable ascending order: equal keys keep their
// order. The order of list_items over keys lowered by to_lower_full.
std::vector<std::uint32_t> stable_order(const std::vector<std::string_view>& keys);

// Removes for good the attachment entries among `ids` that no live item
// other than `owner` lists. Ids without the attachment prefix are passed
// over, so no item or metadata entry goes this way. When some other item
// cannot be read nothing is removed: it may be the one that still needs the
// file, and an orphaned entry costs space while a removed one costs the file.
void release_attachments(crypto::Vault& vault, std::string_view owner,
                         const std::vector<std::string>& ids);

// --- Opening a profile's vault file into the session

struct StoredVault {
    std::filesystem::path path;
    crypto::Bytes bytes;
    KnownFile version;  // of the file the bytes were read from
};

// The profile's vault file, read whole: System when the data folder cannot
// be named, NoVault when the file cannot be read for any reason (absent, a
// folder, no access, far too large).
Result<StoredVault, Error> read_profile_vault(const Env& env,
                                              const std::optional<std::string>& profile);

// The live entries of the vault, the metadata and attachment entries
// included.
records::ItemCount item_count_of(const crypto::Vault& vault);

// Counts the vault's entries, then makes it the unlocked vault with its file
// (at the version it was read or written) as the active path.
records::ItemCount unlock_into(Session& session, ActivePath& active, crypto::Vault vault,
                               std::filesystem::path path, KnownVersion version);

// Reads the profile's vault file and opens it with `open` (the password or
// recovery key derivation) without holding Session, then makes it the
// unlocked vault. A save through the bridge may rewrite the file meanwhile,
// and installing the copy opened before would lose it; so the file is read
// again under Session, which every such writer holds, and when it changed
// the new bytes are opened and installed instead.
using OpenStored = std::function<Result<crypto::Vault, Error>(crypto::Bytes&& bytes)>;
Result<records::ItemCount, Error> unlock_current_file(const Env& env, Session& session,
                                                      ActivePath& active,
                                                      const std::optional<std::string>& profile,
                                                      const OpenStored& open);

// Deletes what is at the path; nothing there (also behind a missing folder)
// is no error. Fails as System.
Result<void, Error> remove_if_present(const std::filesystem::path& path);

}  // namespace qv::vault
