/*
 * Looks an item up by a caller's id, turns a failed read into an error kind, builds and orders
 * list rows, and removes attachment entries that no other item needs. The same two read failures
 * map to one pair of kinds for a named item and to another for a walk. Nothing here takes the
 * Session lock or saves the vault file; both are left to the caller.
 */
#include "vault/base/steps.hpp"

#include "vault/base/texts.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace qv::vault {

Result<records::ItemRecord, ItemReadFailure> find_item(const crypto::Vault& vault,
                                                       std::string_view id) {
    if (!is_item_name(id)) {
        return fail(ItemReadFailure::Unreadable);
    }
    return read_item(vault, id);
}

// An entry that exists but does not decrypt is also answered as ItemNotFound.
ErrorKind item_failure(ItemReadFailure failure) {
    return failure == ItemReadFailure::Unreadable ? ErrorKind::ItemNotFound
                                                  : ErrorKind::ItemCorrupt;
}

ErrorKind walk_failure(ItemReadFailure failure) {
    return failure == ItemReadFailure::Unreadable ? ErrorKind::SomeItemUnreadable
                                                  : ErrorKind::SomeItemCorrupt;
}

// Leaves title, username, url and folder of the record moved-from, so a caller that needs them
// must read them first.
records::ItemSummary summary_of(std::string_view id, records::ItemRecord& record) {
    records::ItemSummary summary;
    summary.id = std::string(id);
    summary.kind = record.kind;
    summary.title = std::move(record.title);
    summary.username = std::move(record.username);
    summary.url = std::move(record.url);
    summary.favorite = record.favorite;
    summary.archived = record.archived;
    summary.folder = std::move(record.folder);
    summary.updated_at = record.updated_at;
    return summary;
}

records::ItemSummary unreadable_summary(std::string_view id, ItemReadFailure failure) {
    records::ItemSummary summary;
    summary.id = std::string(id);
    // The real kind is in the record that did not read, so it cannot be shown.
    summary.kind = records::ItemKind::note;
    summary.title = std::string(failure == ItemReadFailure::Unreadable ? texts::kCouldNotReadAnItem
                                                                       : texts::kAnItemIsCorrupted);
    return summary;
}

std::vector<std::uint32_t> stable_order(const std::vector<std::string_view>& keys) {
    // Indices are sorted, not the records: they move four bytes at a time.
    std::vector<std::uint32_t> order(keys.size());
    // Starting from 0, 1, 2 lets the stable sort keep equal keys in place: keys "b", "a", "b" give
    // 1, 0, 2.
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

void release_attachments(crypto::Vault& vault, std::string_view owner,
                         const std::vector<std::string>& ids) {
    std::vector<std::string_view> candidates;
    for (const std::string& id : ids) {
        if (is_attachment_name(id)) {
            candidates.emplace_back(id);
        }
    }
    if (candidates.empty()) {
        return;
    }
    std::unordered_set<std::string> still_listed;
    const auto walked = for_each_live_item(
        vault, OnUnreadable::Fail, [&](std::string_view id, records::ItemRecord&& record) {
            // The owner's own list must not count, or it would keep the very files being released.
            if (id == owner) {
                return;
            }
            for (records::Attachment& attachment : record.attachments) {
                if (is_attachment_name(attachment.id)) {
                    still_listed.insert(std::move(attachment.id));
                }
            }
        });
    if (!walked) {
        return;
    }
    // Removal waits until the walk is over, since changing the container would invalidate the
    // names it iterates.
    for (const std::string_view id : candidates) {
        if (!still_listed.contains(std::string(id))) {
            vault.container().remove(id);
        }
    }
}

}  // namespace qv::vault
