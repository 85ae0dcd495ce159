#include "sync_host/push.hpp"

#include "platform/files.hpp"
#include "sync_host/sync_log.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/vault_file.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>

namespace qv::sync_host {

namespace fs = std::filesystem;

namespace {

// Two phones pushing at once would interleave backup, read and write; every
// push runs whole under this, taken before Session and never while the
// connection is read or written (the push has fully arrived by then).
std::mutex& push_mutex() {
    static std::mutex mutex;
    return mutex;
}

enum class Outcome { Dropped, Refused, Adopted, MergedOpen, MergedOnDisk };

struct Applied {
    Outcome outcome;
    std::size_t items = 0;     // of the pushed vault, for the adopt line
    std::size_t left_out = 0;  // entries of the push that did not open
};

// Reads the file within the locked write; the backups are taken from what
// was read, and only within a locked write (`locked`), which keeps every other writer of the
// file and its backups out.
std::optional<platform::Bytes> read_and_keep(const fs::path& dir, bool locked = true) {
    auto current = platform::read_regular_file(dir / kVaultFileName, vault::kMaxVaultFileBytes);
    if (!current) {
        return std::nullopt;
    }
    if (locked) {
        keep_backups(dir, *current, unix_day(std::chrono::system_clock::now()));
    }
    return std::move(current).value();
}

// Merges the push into the open vault and keeps out every entry that it
// would take in and that does not open under the vault's key: an entry that
// does not decrypt (a faulty phone, or anyone holding a pairing token) must
// never stand in the vault in place of a readable one, nor hide the others.
// Tombstones need no key and are taken as they come. Runs within changes
// that can be taken back (save_vault_change); the number of names kept out.
std::size_t merge_openable(crypto::Vault& open, const crypto::VaultFile& pushed) {
    crypto::VaultFile& own = open.container();
    std::unordered_set<std::uint64_t> known;
    for (const auto& [name, revision] : own.live_revisions()) {
        known.insert(revision);
    }
    own.merge(pushed);
    // What the merge took in has a revision of its own: only that is read.
    std::vector<std::string> refused;
    {
        crypto::EntryReader reader(open);
        for (const auto& [name, revision] : own.live_revisions()) {
            if (!known.contains(revision) && !reader.get(name)) {
                refused.emplace_back(name);
            }
        }
    }
    if (refused.empty()) {
        return 0;
    }
    // Rare: the merge is taken back whole and made again without those
    // names, so the open vault keeps its own entry of each.
    own.undo_changes();
    own.begin_changes();
    crypto::VaultFile kept = pushed;
    for (const std::string& name : refused) {
        kept.remove(name);
    }
    own.merge(kept);
    return refused.size();
}

Applied apply_locked(const fs::path& dir, vault::Session::Held& session,
                     const Result<crypto::VaultFile, crypto::VaultError>& pushed) {
    const fs::path path = dir / kVaultFileName;

    // The open vault of the pushed identity takes the push within its own
    // locked write of the file, after what another copy saved since it read it.
    if (pushed && session.vault() &&
        session.vault()->container().identity_public() == pushed.value().identity_public()) {
        bool must_lock = false;
        std::size_t left_out = 0;
        (void)vault::save_vault_change(path, *session.vault(), session.on_disk(), must_lock,
                                       vault::system_clock(),
                                       [&](crypto::Vault& open) -> Result<void, vault::Error> {
                                           (void)read_and_keep(dir);
                                           left_out = merge_openable(open, pushed.value());
                                           return {};
                                       });
        if (!must_lock) {
            return {Outcome::MergedOpen, 0, left_out};
        }
        // The file holds another vault by now: the open one is locked rather
        // than written over it, and the push is judged against that file.
        (void)session.release();
    }

    // Everything else happens within a keyless locked write, so that no copy
    // saves between the read of the file and its write. Without it (the lock
    // file cannot be made) nothing is written.
    auto locked = vault::KeylessLockedWrite::begin(path);
    const auto write = [&locked](const crypto::VaultFile& file) {
        if (locked) {
            (void)locked->write(file);
        }
    };
    std::optional<crypto::VaultFile> desktop;
    if (const auto current = read_and_keep(dir, locked.ok()); current) {
        if (auto parsed = crypto::VaultFile::parse(*current); parsed) {
            desktop = std::move(parsed).value();
        }
    }
    if (!pushed) {
        return {Outcome::Dropped};
    }
    const crypto::VaultFile& incoming = pushed.value();

    if (!desktop || desktop->identity_public() != incoming.identity_public()) {
        const bool desktop_empty = !desktop || count_live_items(*desktop) == 0;
        const std::size_t items = count_live_items(incoming);
        if (!desktop_empty || items == 0) {
            return {Outcome::Refused};
        }
        write(incoming);
        // Dropping the vault wipes its keys; the page returns to the unlock
        // screen on the event.
        (void)session.release();
        return {Outcome::Adopted, items};
    }

    // Locked, or another profile open: merged into the file without a key,
    // never written over it, so a replayed or forged push cannot roll the
    // vault back or replace its header (the wrapped keys stay the desktop's).
    desktop->merge(incoming);
    write(*desktop);
    return {Outcome::MergedOnDisk};
}

}  // namespace

std::size_t count_live_items(const crypto::VaultFile& file) {
    return vault::live_item_names(file).size();
}

std::optional<std::vector<std::uint8_t>> read_served_vault(
    const std::optional<fs::path>& data_dir) {
    if (!data_dir) {
        return std::nullopt;
    }
    auto read = platform::read_regular_file(*data_dir / kVaultFileName, vault::kMaxVaultFileBytes);
    if (!read) {
        return std::nullopt;
    }
    return std::move(read).value();
}

void apply_phone_push(const std::optional<fs::path>& data_dir, const AppHandle& app,
                      std::span<const std::uint8_t> pushed) {
    if (!data_dir || app.session == nullptr) {
        return;
    }
    // Parsed before any lock: it needs nothing of the desktop.
    const auto incoming = crypto::VaultFile::parse(pushed);

    Applied applied{Outcome::Dropped};
    {
        const std::lock_guard push_lock(push_mutex());
        // Session is held from the read of the file to its write, so no
        // command of this process saves between them; the locked write of
        // the file keeps other copies out.
        auto held = app.session->hold();
        applied = apply_locked(*data_dir, held, incoming);
    }

    std::string_view event;
    switch (applied.outcome) {
        case Outcome::Dropped:
            append_sync_log(data_dir, lines::kSyncNotAVault, pushed.size());
            break;
        case Outcome::Refused:
            append_sync_log(data_dir, lines::kSyncOtherVault);
            break;
        case Outcome::Adopted:
            append_sync_log(data_dir, lines::kSyncAdopted, applied.items);
            event = kEventAdopted;
            break;
        case Outcome::MergedOpen:
            if (applied.left_out > 0) {
                // The count only: entry names come from the phone.
                append_sync_log(data_dir, lines::kSyncKeptOut, applied.left_out);
            }
            append_sync_log(data_dir, lines::kSyncMergedOpen);
            event = kEventSynced;
            break;
        case Outcome::MergedOnDisk:
            append_sync_log(data_dir, lines::kSyncMergedOnDisk);
            event = kEventSynced;
            break;
    }
    if (!event.empty() && app.send_event) {
        app.send_event(event);
    }
}

}  // namespace qv::sync_host
