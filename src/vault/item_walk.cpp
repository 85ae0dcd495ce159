#include "vault/item_walk.hpp"

#include "vault/texts.hpp"

#include <unordered_set>

namespace qv::vault {

Result<records::ItemRecord, ItemReadFailure> find_item(const crypto::Vault& vault,
                                                       std::string_view id) {
    if (!is_item_name(id)) {
        return fail(ItemReadFailure::Unreadable);
    }
    return read_item(vault, id);
}

std::string item_failure_text(ItemReadFailure failure) {
    return std::string(failure == ItemReadFailure::Unreadable ? texts::kItemNotFound
                                                              : texts::kItemIsCorrupted);
}

Result<std::vector<LiveItem>, std::string> read_live_items(const crypto::Vault& vault,
                                                           OnUnreadable on_unreadable) {
    const std::vector<std::string_view> names = live_item_names(vault.container());
    std::vector<LiveItem> items;
    items.reserve(names.size());
    for (const std::string_view name : names) {
        auto record = read_item(vault, name);
        if (record) {
            items.push_back(LiveItem{name, std::move(record).value()});
        } else if (on_unreadable == OnUnreadable::Fail) {
            return fail(std::string(record.error() == ItemReadFailure::Unreadable
                                        ? texts::kCouldNotReadAnItem
                                        : texts::kAnItemIsCorrupted));
        }
    }
    return items;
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
    const auto items = read_live_items(vault, OnUnreadable::Fail);
    if (!items) {
        return;
    }
    std::unordered_set<std::string_view> still_listed;
    for (const LiveItem& item : *items) {
        if (item.id == owner) {
            continue;
        }
        for (const records::Attachment& attachment : item.record.attachments) {
            still_listed.insert(attachment.id);
        }
    }
    for (const std::string_view id : candidates) {
        if (!still_listed.contains(id)) {
            vault.container().remove(id);
        }
    }
}

}  // namespace qv::vault
