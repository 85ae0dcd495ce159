// What a vault pushed back by a phone does to the desktop: adopted on a
// desktop without items, refused when it is another vault, otherwise merged
// into the default profile's vault, with a backup of the file kept first.
#pragma once

#include "sync_host/app_handle.hpp"
#include "sync_host/backups.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/vault_file.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qv::sync_host {

inline constexpr std::string_view kVaultFileName = vault::kDefaultVaultFileName;

inline constexpr std::string_view kEventSynced = "vault-synced";
inline constexpr std::string_view kEventAdopted = "vault-adopted";

// The item count of a vault: live entries other than the metadata entry and
// the attachment entries.
std::size_t count_live_items(const crypto::VaultFile& file);

// The default profile's vault file as it lies on disk now, what an accepted
// phone is served; none without a folder or when the file cannot be read.
std::optional<std::vector<std::uint8_t>> read_served_vault(
    const std::optional<std::filesystem::path>& data_dir);

// Applies the bytes a phone pushed to default.quorvane-vault in the data
// folder; nothing at all without a folder (or a handle that borrows no
// Session). Runs on the thread of the exchange; reports nothing back (every
// outcome is a log line and at most one event).
void apply_phone_push(const std::optional<std::filesystem::path>& data_dir, const AppHandle& app,
                      std::span<const std::uint8_t> pushed);

}  // namespace qv::sync_host
