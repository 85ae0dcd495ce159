/*
 * Looks items up by a caller's id and removes attachment entries no longer needed. Removal takes
 * two passes: a walk over the live items collects the attachment ids still listed, and only then
 * are the unlisted candidates removed, so the container does not change during the walk.
 */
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

void release_attachments(crypto::Vault& vault, std::string_view owner,
                         const std::vector<std::string>& ids) {
    std::vector<std::string_view> candidates;
    for (const std::string& id : ids) {
        if (is_attachment_name(id)) {
            // A view into `ids`, which must stay unchanged until the removal loop ends.
            candidates.emplace_back(id);
        }
    }
    if (candidates.empty()) {
        return;
    }
    std::unordered_set<std::string> still_listed;
    const auto walked = for_each_live_item(
        vault, OnUnreadable::Fail, [&](std::string_view id, records::ItemRecord&& record) {
            // The owner's own listing does not count, so the result is the same whether its record
            // still names the file or not.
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
    for (const std::string_view id : candidates) {
        if (!still_listed.contains(std::string(id))) {
            vault.container().remove(id);
        }
    }
}

}  // namespace qv::vault
