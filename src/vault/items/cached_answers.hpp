// How the audit and the duplicates that ItemListCache keeps are written
// from the live items, appended to `out`.
// Each fails as its command fails.
#pragma once

#include "vault/items/item_list.hpp"

#include <quorvane/result.hpp>

#include <string>
#include <string_view>

namespace qv::vault {

Result<void, Error> write_audit_answer(const ListedItems& items, std::string& out);
Result<void, Error> write_duplicates_answer(const ListedItems& items, std::string& out);

}  // namespace qv::vault
