// Household profiles: the list in profiles.json and its commands.
#pragma once

#include "records/profile.hpp"
#include "records/results.hpp"
#include "vault/env.hpp"
#include "vault/session.hpp"

#include <quorvane/result.hpp>

#include <string>
#include <vector>

namespace qv::vault {

Result<std::vector<records::ProfileInfo>, std::string> list_profiles(const Env& env);

Result<std::string, std::string> create_profile(const Env& env, const std::string& name,
                                                const std::string& role);

// Takes the session too: deleting the profile whose vault is unlocked locks
// it, so that no later save brings the deleted file back.
Result<void, std::string> delete_profile(const Env& env, Session& session, ActivePath& active,
                                         const std::string& id);

}  // namespace qv::vault
