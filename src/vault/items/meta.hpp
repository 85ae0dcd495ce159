// The vault's organisation record: folders and household members.
#pragma once

#include "records/meta.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <quorvane/result.hpp>

#include <string>

namespace qv::vault {

// A metadata entry that cannot be fetched gives an empty record; one that does not parse fails.
Result<records::Meta, Error> get_meta(Session& session);
Result<void, Error> save_meta(const Env& env, Session& session, ActivePath& active,
                              records::Meta meta);
// Removes the folder or member and unfiles its items; one unreadable item fails the call.
Result<void, Error> remove_entry(const Env& env, Session& session, ActivePath& active,
                                 const std::string& id);

}  // namespace qv::vault
