#include "vault/items/items.hpp"

#include "vault/core/steps.hpp"
#include "vault/core/texts.hpp"
#include "vault/core/unicode.hpp"

#include <algorithm>

namespace qv::vault {

bool title_less_ci(std::string_view a, std::string_view b) {
    return to_lower_full(a) < to_lower_full(b);
}

Result<std::vector<records::ItemSummary>, std::string> list_items(Session& session) {
    return with_vault(
        session,
        [](const crypto::Vault& vault) -> Result<std::vector<records::ItemSummary>, std::string> {
            std::vector<records::ItemSummary> summaries;
            // Each title is lowered once, into one buffer: the sort then compares
            // bytes that lie together instead of chasing a string per item.
            std::string lowered;
            std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
            // An item that does not read is listed under its failure, so
            // that it hides no other item and the user can delete it.
            crypto::EntryReader reader(vault);
            for (const std::string_view id : live_item_names(vault.container())) {
                auto record = read_item(reader, id);
                summaries.push_back(record ? summary_of(id, *record)
                                           : unreadable_summary(id, record.error()));
                const std::string key = to_lower_full(summaries.back().title);
                spans.emplace_back(lowered.size(), key.size());
                lowered += key;
            }
            std::vector<std::string_view> keys;
            keys.reserve(spans.size());
            for (const auto& [offset, length] : spans) {
                keys.push_back(std::string_view(lowered).substr(offset, length));
            }
            std::vector<records::ItemSummary> sorted;
            sorted.reserve(summaries.size());
            for (const std::uint32_t i : stable_order(keys)) {
                sorted.push_back(std::move(summaries[i]));
            }
            return sorted;
        });
}

Result<std::shared_ptr<const std::string>, std::string> shared_answer(Session& session,
                                                                      KeptAnswer which) {
    auto held = session.hold();
    if (!held.vault()) {
        held.list_cache().clear();
        return fail(std::string(texts::kVaultLocked));
    }
    return held.list_cache().shared(*held.vault(), which);
}

Result<void, std::string> write_answer(Session& session, KeptAnswer which, std::string& out) {
    const auto kept = shared_answer(session, which);
    if (!kept) {
        return kept.failure();
    }
    out.append(**kept);
    return {};
}

Result<records::ItemRecord, std::string> get_item(Session& session, const std::string& id) {
    return with_vault(
        session, [&id](const crypto::Vault& vault) -> Result<records::ItemRecord, std::string> {
            auto record = find_item(vault, id);
            if (!record) {
                return fail(item_failure_text(record.error()));
            }
            return std::move(record).value();
        });
}

Result<std::string, std::string> save_item(const Env& env, Session& session, ActivePath& active,
                                           const std::optional<std::string>& id,
                                           records::ItemRecord record) {
    return change_vault(session, active,
                        [&](crypto::Vault& vault) -> Result<std::string, std::string> {
                            record.updated_at = env.unix_now();
                            std::optional<std::string> name = id ? id : random_uuid();
                            // A caller's id that names the metadata or an attachment entry
                            // would overwrite the folders or a file's bytes.
                            if (!name || !is_item_name(*name)) {
                                return fail(std::string(texts::kCouldNotSaveItem));
                            }
                            if (record.created_at == 0) {
                                record.created_at = record.updated_at;
                            }
                            if (!store_item(vault, *name, record, env.unix_now_ms())) {
                                return fail(std::string(texts::kCouldNotSaveItem));
                            }
                            return std::move(*name);
                        });
}

Result<void, std::string> delete_item(const Env& env, Session& session, ActivePath& active,
                                      const std::string& id) {
    return change_vault(session, active, [&](crypto::Vault& vault) -> Result<void, std::string> {
        if (!is_item_name(id)) {
            return fail(std::string(texts::kItemNotFound));
        }
        if (const auto record = read_item(vault, id)) {
            std::vector<std::string> attachment_ids;
            for (const records::Attachment& attachment : record->attachments) {
                attachment_ids.push_back(attachment.id);
            }
            release_attachments(vault, id, attachment_ids);
        }
        vault.container().tombstone(id, env.unix_now_ms());
        return {};
    });
}

Result<void, std::string> set_archived(const Env& env, Session& session, ActivePath& active,
                                       const std::string& id, bool archived) {
    return change_vault(session, active, [&](crypto::Vault& vault) -> Result<void, std::string> {
        auto record = find_item(vault, id);
        if (!record) {
            return fail(item_failure_text(record.error()));
        }
        record->archived = archived;
        record->updated_at = env.unix_now();
        if (!store_item(vault, id, *record, env.unix_now_ms())) {
            return fail(std::string(texts::kCouldNotUpdateTheItem));
        }
        return {};
    });
}

Result<std::uint64_t, std::string> move_items(const Env& env, Session& session, ActivePath& active,
                                              const std::vector<std::string>& ids,
                                              const std::string& folder) {
    return change_vault(session, active,
                        [&](crypto::Vault& vault) -> Result<std::uint64_t, std::string> {
                            // One reading for the whole call: every item moved together
                            // carries the same times.
                            const std::uint64_t stamp = env.unix_now_ms();
                            const std::uint64_t now = stamp / 1000;
                            std::uint64_t moved = 0;
                            for (const std::string& id : ids) {
                                auto record = find_item(vault, id);
                                if (!record) {
                                    continue;
                                }
                                record->folder = folder;
                                record->updated_at = now;
                                if (!store_item(vault, id, *record, stamp)) {
                                    return fail(std::string(texts::kCouldNotMoveAnItem));
                                }
                                ++moved;
                            }
                            return moved;
                        });
}

}  // namespace qv::vault
