// Steps that the lifecycle, recovery, profile and authenticator bodies
// share: reading a profile's vault file, putting an opened vault into the
// session, and removing a file that may not be there.
#pragma once

#include "records/results.hpp"
#include "vault/core/env.hpp"
#include "vault/core/storage.hpp"
#include "vault/core/session.hpp"

#include <quorvane/crypto/bytes.hpp>
#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qv::vault {

struct StoredVault {
    std::filesystem::path path;
    crypto::Bytes bytes;
    platform::FileVersion version;  // of the file the bytes were read from
};

// The profile's vault file, read whole: the data folder's text when it cannot
// be named, "No vault found on this device." when the file cannot be read for
// any reason (absent, a folder, no access, far too large).
Result<StoredVault, std::string> read_profile_vault(const Env& env,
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
using OpenStored = std::function<Result<crypto::Vault, std::string>(crypto::Bytes&& bytes)>;
Result<records::ItemCount, std::string> unlock_current_file(
    const Env& env, Session& session, ActivePath& active, const std::optional<std::string>& profile,
    const OpenStored& open);

// Deletes what is at the path; nothing there (also behind a missing folder)
// is no error. Fails with the system's error text.
Result<void, std::string> remove_if_present(const std::filesystem::path& path);

}  // namespace qv::vault
