// How the audit and the duplicates that ItemListCache keeps are written
// from the live items, appended to `out`.
// Each fails with the text its command fails with.
#pragma once

#include "vault/items/item_list.hpp"

#include <quorvane/result.hpp>

#include <string>
#include <string_view>

namespace qv::vault {

Result<void, std::string_view> write_audit_answer(const ListedItems& items, std::string& out);
Result<void, std::string_view> write_duplicates_answer(const ListedItems& items, std::string& out);

}  // namespace qv::vault
