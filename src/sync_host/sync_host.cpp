#include "sync_host/sync_host.hpp"

#include "platform/files.hpp"
#include "sync_host/addresses.hpp"
#include "sync_host/lan/server.hpp"
#include "sync_host/own_files.hpp"
#include "sync_host/push.hpp"
#include "sync_host/relay/presence.hpp"
#include "sync_host/sync_log.hpp"
#include "vault/base/storage.hpp"

#include <string>
#include <system_error>
#include <thread>

namespace qv::sync_host {

namespace {

// What writes of the sync host's files that a kill cut short left behind:
// the temporaries of the device list (it holds the pairing tokens), of the
// trimmed log and of the vault's backups (each a whole copy of the vault),
// each removed under the lock its writers take.
void remove_sync_leftovers(const std::filesystem::path& dir) {
    remove_own_leftovers(dir / kDeviceFileName);
    remove_own_leftovers(dir / kSyncLogName);
    if (holds_temp_named(dir, "." + std::string(kBackupFileName))) {
        if (const auto locked = vault::KeylessLockedWrite::begin(dir / kVaultFileName); locked) {
            remove_backup_leftovers(dir);
        }
    }
}

}  // namespace

void start_sync_host(const AppHandle& app, const PairState& managed,
                     const std::optional<std::filesystem::path>& data_folder) {
    const PairState pair = managed;

    if (data_folder) {
        (void)platform::create_private_dirs(*data_folder);
        remove_sync_leftovers(*data_folder);
        pair.set_data_dir(*data_folder);
        records::ListFile<Device> loaded = load_paired_devices(*data_folder);
        // Replaced before any thread starts, so none sees the list unloaded.
        const std::lock_guard lock(pair.devices->mutex);
        pair.devices->value = std::move(loaded.records);
    }

    std::size_t count = 0;
    {
        const std::lock_guard lock(pair.devices->mutex);
        count = pair.devices->value.size();
    }
    log_sync(pair, lines::kAppStarted, count, local_lan_ip());

    std::vector<PresenceEntry> targets;
    {
        const std::lock_guard lock(pair.devices->mutex);
        targets = collect_presence_targets(pair.devices->value);
    }
    log_sync(pair, lines::kRelayRestoring, targets.size(), relay_url());
    for (PresenceEntry& target : targets) {
        spawn_relay_presence(app, pair, std::move(target.device_id),
                             std::move(target.rendezvous_hex));
    }

    if (!app.starts_threads()) {
        return;
    }
    start_lan_pairing_server(app, pair);
}

}  // namespace qv::sync_host
