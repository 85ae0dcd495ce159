// Where each profile's files lie in the data folder, and how the vault file
// is written.
#pragma once

#include "vault/env.hpp"

#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::vault {

// Keeps, in order, only the ASCII letters, digits, "-" and "_" of the id, so
// a profile id can never name a path outside the data folder.
std::string sanitize_profile_id(std::string_view id);

// The vault file of a profile: default.quorvane-vault for an absent or empty
// profile and for exactly "default"; profile-<sanitized id>.quorvane-vault
// otherwise. Fails only when the data folder cannot be named.
Result<std::filesystem::path, std::string> vault_path(const Env& env,
                                                      const std::optional<std::string>& profile);

// The authenticator secret of a profile: totp.secret, or
// totp-<sanitized id>.secret, by the same rule.
Result<std::filesystem::path, std::string> totp_secret_path(
    const Env& env, const std::optional<std::string>& profile);

// Writes the whole vault file to the path (mode 0600), streamed in pieces
// through a temporary file renamed over the old one; the folder must exist.
// Fails with the system's error text.
Result<void, std::string> write_vault_file(const std::filesystem::path& path,
                                           const crypto::Vault& vault);
// The same for a container held without its key (a copy merged or taken
// from elsewhere), so every vault file goes through one writer.
Result<void, std::string> write_vault_file(const std::filesystem::path& path,
                                           const crypto::VaultFile& file);

// Writes the whole vault file, creating the folder (0700) when it is
// missing. The bytes go to a temporary file that is flushed and renamed over
// the old one, so a crash or a full disk never leaves a torn vault and the
// phone sync server never reads half a file. The vault in memory is not
// touched either way. Fails with the system's error text.
Result<void, std::string> save_vault_file(const std::filesystem::path& path,
                                          const crypto::Vault& vault);

// A new random version-4 UUID in lower-case hyphenated text; nothing when
// the system random generator fails.
std::optional<std::string> random_uuid();

}  // namespace qv::vault
