// Household profiles: the list in profiles.json and its commands.
#pragma once

#include "records/profile.hpp"
#include "records/results.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <quorvane/result.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

// The most profiles the list holds, the primary one included.
inline constexpr std::size_t kMaxProfiles = 5;

// profiles.json in the data folder, creating the folder on the way (a failure
// to create it is left to the write that follows). Fails only when the data
// folder cannot be named.
Result<std::filesystem::path, Error> profiles_path(const Env& env);

// The stored list with the primary profile first when it holds none of id
// "default". A missing, unreadable or malformed file counts as an empty list.
// Never fails and never writes.
std::vector<records::Profile> load_profiles(const Env& env);

// Writes the list, pretty-printed, through a crash-safe replace at mode 0600.
// A file that is there but does not read as a list is copied aside first,
// and left as it is when that copy fails (as System, with the copy's text).
Result<void, Error> save_profiles(const Env& env, const std::vector<records::Profile>& profiles);

// Removes every profile of the id, keeping the order of the rest.
void retain_profiles_except(std::vector<records::Profile>& profiles, std::string_view id);

Result<std::vector<records::ProfileInfo>, Error> list_profiles(const Env& env);

Result<std::string, Error> create_profile(const Env& env, const std::string& name,
                                          const std::string& role);

// Takes the session too: deleting the profile whose vault is unlocked locks
// it, so that no later save brings the deleted file back. A file of the
// profile that cannot be deleted fails as System.
Result<void, Error> delete_profile(const Env& env, Session& session, ActivePath& active,
                                   const std::string& id);

}  // namespace qv::vault
