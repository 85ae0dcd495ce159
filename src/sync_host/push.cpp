#include "sync_host/push.hpp"

#include "platform/files.hpp"
#include "sync_host/sync_log.hpp"
#include "vault/core/steps.hpp"
#include "vault/core/storage.hpp"

#include <quorvane/crypto/vault_file.hpp>

#include <mutex>
#include <string>
#include <system_error>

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

fs::path older_backup(const fs::path& dir, int generation) {
    std::string name(kBackupFileName);
    name += '.';
    name += std::to_string(generation);
    return dir / name;
}

// The newest backup is the file as it was before this push; the ones before
// it move down a generation, the oldest falls off. Nothing moves when the
// file is what the newest backup already holds, so a run of pushes that
// change nothing cannot push the older generations out.
void keep_backup(const fs::path& dir, const platform::Bytes& current) {
    const fs::path newest = dir / kBackupFileName;
    if (platform::path_exists(newest)) {
        std::error_code ignored;
        // Only a backup of the same size can hold the same bytes.
        if (fs::file_size(newest, ignored) == current.size()) {
            const auto held = platform::read_regular_file(newest, vault::kMaxVaultFileBytes);
            if (held && *held == current) {
                return;
            }
        }
        for (int generation = kOlderBackups - 1; generation >= 1; --generation) {
            const fs::path from = older_backup(dir, generation);
            if (platform::path_exists(from)) {
                fs::rename(from, older_backup(dir, generation + 1), ignored);
            }
        }
        fs::rename(newest, older_backup(dir, 1), ignored);
    }
    (void)platform::write_file_atomic(newest, current, platform::kPrivateFileMode);
}

enum class Outcome { Dropped, Refused, Adopted, MergedOpen, MergedOnDisk };

struct Applied {
    Outcome outcome;
    std::size_t items = 0;  // of the pushed vault, for the adopt line
};

// Reads the file within the turn; the backup is taken from what was read.
std::optional<platform::Bytes> read_and_keep(const fs::path& dir) {
    auto current = platform::read_regular_file(dir / kVaultFileName, vault::kMaxVaultFileBytes);
    if (!current) {
        return std::nullopt;
    }
    keep_backup(dir, *current);
    return std::move(current).value();
}

Applied apply_locked(const fs::path& dir, vault::Session::Held& session,
                     const Result<crypto::VaultFile, crypto::VaultError>& pushed) {
    const fs::path path = dir / kVaultFileName;

    // The open vault of the pushed identity takes the push within its own
    // turn at the file, after what another copy saved since it read it.
    if (pushed && session.vault() &&
        session.vault()->container().identity_public() == pushed.value().identity_public()) {
        bool must_lock = false;
        (void)vault::save_vault_change(path, *session.vault(), session.on_disk(), must_lock,
                                       [&](crypto::Vault& open) -> Result<void, std::string> {
                                           (void)read_and_keep(dir);
                                           open.container().merge(pushed.value());
                                           return {};
                                       });
        if (!must_lock) {
            return {Outcome::MergedOpen};
        }
        // The file holds another vault by now: the open one is locked rather
        // than written over it, and the push is judged against that file.
        (void)session.let_go();
    }

    // Everything else happens within a keyless turn, so that no copy saves
    // between the read of the file and its write. Without the turn (the lock
    // file cannot be made) nothing is written.
    auto turn = vault::KeylessVaultFileTurn::begin(path);
    const auto write = [&turn](const crypto::VaultFile& file) {
        if (turn) {
            (void)turn->write(file);
        }
    };
    std::optional<crypto::VaultFile> desktop;
    if (const auto current = read_and_keep(dir); current) {
        if (auto parsed = crypto::VaultFile::parse(*current); parsed) {
            desktop = std::move(parsed).value();
        }
    }
    if (!pushed) {
        return {Outcome::Dropped};
    }
    const crypto::VaultFile& incoming = pushed.value();

    if (!desktop || desktop->identity_public() != incoming.identity_public()) {
        const bool desktop_empty = !desktop || count_live_items(desktop->names()) == 0;
        const std::size_t items = count_live_items(incoming.names());
        if (!desktop_empty || items == 0) {
            return {Outcome::Refused};
        }
        write(incoming);
        // Dropping the vault wipes its keys; the page returns to the unlock
        // screen on the event.
        (void)session.let_go();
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

std::size_t count_live_items(const std::vector<std::string_view>& names, std::size_t start) {
    std::size_t count = start;
    for (const std::string_view name : names) {
        if (vault::is_item_name(name)) {
            ++count;
        }
    }
    return count;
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
        // command of this process saves between them; the turn at the file
        // keeps other copies out.
        auto held = app.session->hold();
        applied = apply_locked(*data_dir, held, incoming);
    }

    std::string line;
    std::string_view event;
    switch (applied.outcome) {
        case Outcome::Dropped:
            line = "ignored a push that is not a vault file (" + std::to_string(pushed.size()) +
                   " bytes)";
            break;
        case Outcome::Refused:
            line =
                "ignored a push from a DIFFERENT vault \xE2\x80\x94 this desktop already has its "
                "own data (won't overwrite it)";
            break;
        case Outcome::Adopted:
            line = "adopted the phone's vault (" + std::to_string(applied.items) +
                   " items) \xE2\x80\x94 this desktop was empty; unlock with your phone's master "
                   "password";
            event = kEventAdopted;
            break;
        case Outcome::MergedOpen:
            line = "applied phone changes to the open vault (merged)";
            event = kEventSynced;
            break;
        case Outcome::MergedOnDisk:
            line = "saved phone's synced vault to disk (desktop locked)";
            event = kEventSynced;
            break;
    }
    append_sync_log(data_dir, tag::kSync, line);
    if (!event.empty() && app.send_event) {
        app.send_event(event);
    }
}

}  // namespace qv::sync_host
