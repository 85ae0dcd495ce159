// Bringing a profile's vault into existence, unlocking it with the master
// password, and deleting it. Locking is lock_vault in session.hpp.
#pragma once

#include "records/results.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <quorvane/result.hpp>

#include <optional>
#include <string>

namespace qv::vault {

using Profile = std::optional<std::string>;

Result<records::VaultStatus, Error> vault_status(const Env& env, const Profile& profile);

Result<records::CreatedVault, Error> create_vault(const Env& env, Session& session,
                                                  ActivePath& active, const Profile& profile,
                                                  const std::string& password);

Result<records::ItemCount, Error> unlock_vault(const Env& env, Session& session, ActivePath& active,
                                               const Profile& profile, const std::string& password);

Result<void, Error> reset_vault(const Env& env, Session& session, ActivePath& active,
                                const Profile& profile);

// Always refuses, in every build, and changes nothing.
Result<records::ItemCount, Error> dev_unlock(const Env& env, Session& session, ActivePath& active);

}  // namespace qv::vault
