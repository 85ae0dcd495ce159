// What the item, metadata, attachment and audit commands share beyond the
// entry access of entries.hpp: looking an item up by a caller's id, reading
// every live item at once, and letting go of attachment entries.
#pragma once

#include "records/item_record.hpp"
#include "vault/entries.hpp"

#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

// The item a caller names. A name that cannot be an item's (the metadata
// entry, an attachment entry) is Unreadable, so that no item command reads or
// overwrites those entries through an id it was handed.
Result<records::ItemRecord, ItemReadFailure> find_item(const crypto::Vault& vault,
                                                       std::string_view id);

// The answer of a command about one item that does not read: "Item not
// found." or "Item is corrupted.".
std::string item_failure_text(ItemReadFailure failure);

struct LiveItem {
    std::string_view id;  // valid until the container changes
    records::ItemRecord record;
};

enum class OnUnreadable {
    Fail,  // the first item that does not read ends the walk with its text
    Skip,  // items that do not read are left out
};

// Every live item in entry-list order, each read once. With Fail the error is
// "Could not read an item." or "An item is corrupted.".
Result<std::vector<LiveItem>, std::string> read_live_items(const crypto::Vault& vault,
                                                           OnUnreadable on_unreadable);

// Removes for good the attachment entries among `ids` that no live item
// other than `owner` lists. Ids without the attachment prefix are passed
// over, so no item or metadata entry goes this way. When some other item
// cannot be read nothing is removed: it may be the one that still needs the
// file, and an orphaned entry costs space while a removed one costs the file.
void release_attachments(crypto::Vault& vault, std::string_view owner,
                         const std::vector<std::string>& ids);

}  // namespace qv::vault
