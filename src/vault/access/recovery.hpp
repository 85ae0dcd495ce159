// The recovery key: its text form and the commands that use it.
#pragma once

#include "records/results.hpp"
#include "vault/access/lifecycle.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <quorvane/crypto/secret.hpp>
#include <quorvane/result.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qv::vault {

// 52 base32 characters in 13 groups of 4 joined by "-".
std::string encode_recovery_key(const crypto::Key32& key);
// Nothing when the text is not a recovery key.
std::optional<crypto::Key32> decode_recovery_key(std::string_view text);

Result<records::ItemCount, Error> unlock_with_recovery(const Env& env, Session& session,
                                                       ActivePath& active, const Profile& profile,
                                                       const std::string& recovery_key);

Result<bool, Error> check_recovery_key(const Env& env, const Profile& profile,
                                       const std::string& recovery_key);

Result<records::ItemCount, Error> reset_with_recovery(const Env& env, Session& session,
                                                      ActivePath& active, const Profile& profile,
                                                      const std::string& recovery_key,
                                                      const std::string& new_password);

Result<std::string, Error> regenerate_recovery_key(const Env& env, Session& session,
                                                   ActivePath& active);

}  // namespace qv::vault
