// Export and import.
#pragma once

#include "records/item_record.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <quorvane/result.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::vault {

// Declares the routes by which items leave a session for a file and come back. preview_import is
// handed no Session or ActivePath and returns just the records; commit_import takes a list of
// records instead of a source path.
Result<void, Error> export_encrypted(const Env& env, Session& session, const std::string& dest);
Result<void, Error> export_plaintext(const Env& env, Session& session, const std::string& dest,
                                     const std::string& format);

Result<std::vector<records::ItemRecord>, Error> preview_import(const std::string& src,
                                                               const std::string& format);
Result<std::uint64_t, Error> import_items(const Env& env, Session& session, ActivePath& active,
                                          const std::string& src, const std::string& format);
// The list is taken by value, so a caller that is done with it can move it in.
Result<std::uint64_t, Error> commit_import(const Env& env, Session& session, ActivePath& active,
                                           std::vector<records::ItemRecord> items);

}  // namespace qv::vault
