// The item commands of the vault screens.
#pragma once

#include "records/item_record.hpp"
#include "records/results.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"
#include "vault/items/item_list.hpp"

#include <quorvane/result.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

// The order of list_items: full Unicode lower-casing, then UTF-8 bytes.
bool title_less_ci(std::string_view a, std::string_view b);

// The answer of list_items, audit_passwords or find_duplicates, as
// ItemListCache::shared gives it, held with the session's items: it stays
// valid and unchanged however the vault changes or locks meanwhile, and is
// wiped when the last holder lets go.
Result<std::shared_ptr<const std::string>, Error> cached_answer(Session& session,
                                                                CachedAnswer which);
// Prefetches the answer of list_items (Session::run_in_background), kept as
// any listing is: the vault screen asks for it right after an unlock, and at
// 10,000 items and more it is ready sooner when made while the unlock's
// answer is on its way.
void prefetch_list(Session& session);
Result<records::ItemRecord, Error> get_item(Session& session, const std::string& id);
Result<std::string, Error> save_item(const Env& env, Session& session, ActivePath& active,
                                     const std::optional<std::string>& id,
                                     records::ItemRecord record);
Result<void, Error> delete_item(const Env& env, Session& session, ActivePath& active,
                                const std::string& id);
Result<void, Error> set_archived(const Env& env, Session& session, ActivePath& active,
                                 const std::string& id, bool archived);
Result<std::uint64_t, Error> move_items(const Env& env, Session& session, ActivePath& active,
                                        const std::vector<std::string>& ids,
                                        const std::string& folder);

}  // namespace qv::vault
