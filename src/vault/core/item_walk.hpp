// What the item, metadata, attachment and audit commands share beyond the
// entry access of entries.hpp: looking an item up by a caller's id, reading
// every live item at once, and letting go of attachment entries.
#pragma once

#include "records/item_record.hpp"
#include "records/results.hpp"
#include "vault/core/entries.hpp"
#include "vault/core/texts.hpp"

#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <cstdint>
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

enum class OnUnreadable {
    Fail,  // the first item that does not read ends the walk with its text
    Skip,  // items that do not read are left out
};

// Reads every live item in entry-list order and hands it to `visit` as
// (std::string_view id, records::ItemRecord&& record); the id is valid until
// the container changes. Each record is dropped before the next is read, so
// a walk over a large vault holds one record at a time, not all of them.
// With Fail the answer is "Could not read an item." or "An item is
// corrupted." for the first item that does not read.
template <class Visit>
Result<void, std::string> for_each_live_item(const crypto::Vault& vault, OnUnreadable on_unreadable,
                                             Visit&& visit) {
    crypto::EntryReader reader(vault);
    for (const std::string_view name : live_item_names(vault.container())) {
        auto record = read_item(reader, name);
        if (record) {
            visit(name, std::move(record).value());
        } else if (on_unreadable == OnUnreadable::Fail) {
            return fail(std::string(record.error() == ItemReadFailure::Unreadable
                                        ? texts::kCouldNotReadAnItem
                                        : texts::kAnItemIsCorrupted));
        }
    }
    return {};
}

// The summary of list_items for the item; the record's texts are moved out.
records::ItemSummary summary_of(std::string_view id, records::ItemRecord& record);

// The positions of `keys` in stable ascending order: equal keys keep their
// order. The order of list_items over keys lowered by to_lower_full.
std::vector<std::uint32_t> stable_order(const std::vector<std::string_view>& keys);

// Removes for good the attachment entries among `ids` that no live item
// other than `owner` lists. Ids without the attachment prefix are passed
// over, so no item or metadata entry goes this way. When some other item
// cannot be read nothing is removed: it may be the one that still needs the
// file, and an orphaned entry costs space while a removed one costs the file.
void release_attachments(crypto::Vault& vault, std::string_view owner,
                         const std::vector<std::string>& ids);

}  // namespace qv::vault
