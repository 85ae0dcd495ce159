// The unlock authenticator: a one-time-code secret kept per profile outside
// the vault, so a code can be checked before the vault is unlocked.
#pragma once

#include "vault/access/lifecycle.hpp"
#include "vault/base/env.hpp"

#include <quorvane/result.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::vault {

// Whether the code is valid for the secret at the time (one 30-second step
// of tolerance either way).
bool verify_totp(std::string_view secret, std::string_view code, std::uint64_t unix_time);

Result<bool, Error> totp_status(const Env& env, const Profile& profile);
Result<void, Error> totp_enable(const Env& env, const Profile& profile, const std::string& secret,
                                const std::string& code);
Result<bool, Error> totp_check(const Env& env, const Profile& profile, const std::string& code);
Result<void, Error> totp_disable(const Env& env, const Profile& profile);

}  // namespace qv::vault
