#include "vault/items/meta.hpp"

#include "vault/base/steps.hpp"

#include <algorithm>

namespace qv::vault {

namespace {

// The stored record; a vault without a readable entry has the empty one.
Result<records::Meta, Error> load_meta(const crypto::Vault& vault) {
    auto plaintext = vault.get(kMetaEntryName);
    if (!plaintext) {
        return records::Meta{};
    }
    auto meta = records::parse_meta(*plaintext);
    if (!meta) {
        return fail(ErrorKind::MetaCorrupt);
    }
    return std::move(meta).value();
}

bool store_meta(crypto::Vault& vault, const records::Meta& meta, std::uint64_t stamp) {
    const std::string json = records::meta_to_json(meta);
    return vault.put(kMetaEntryName, crypto::as_bytes(json), stamp).ok();
}

}  // namespace

Result<records::Meta, Error> get_meta(Session& session) {
    return with_vault(session, load_meta);
}

Result<void, Error> save_meta(const Env& env, Session& session, ActivePath& active,
                              records::Meta meta) {
    return change_vault(env, session, active, [&](crypto::Vault& vault) -> Result<void, Error> {
        // The argument replaces the record whole, so an unreadable one is
        // not read first.
        if (!store_meta(vault, meta, env.unix_now_ms())) {
            return fail(ErrorKind::MetaSaveFailed);
        }
        return {};
    });
}

Result<void, Error> remove_entry(const Env& env, Session& session, ActivePath& active,
                                 const std::string& id) {
    return change_vault(env, session, active, [&](crypto::Vault& vault) -> Result<void, Error> {
        auto meta = load_meta(vault);
        if (!meta) {
            return meta.failure();
        }
        const auto same_id = [&id](const records::FolderEntry& entry) { return entry.id == id; };
        std::erase_if(meta->members, same_id);
        std::erase_if(meta->folders, same_id);
        const std::uint64_t stamp = env.unix_now_ms();
        if (!store_meta(vault, *meta, stamp)) {
            return fail(ErrorKind::MetaUpdateFailed);
        }

        // Names are copied before the first store changes the container.
        std::vector<std::pair<std::string, records::ItemRecord>> refiled;
        const auto walked = for_each_live_item(
            vault, OnUnreadable::Fail, [&](std::string_view name, records::ItemRecord&& record) {
                if (record.folder == id) {
                    record.folder.clear();
                    refiled.emplace_back(std::string(name), std::move(record));
                }
            });
        if (!walked) {
            return walked.failure();
        }
        for (auto& [name, record] : refiled) {
            const records::WipeOnExit wiped(record);
            // The item keeps its updated_at: taking it off a removed folder
            // is no edit of the item.
            if (!store_item(vault, name, record, stamp)) {
                return fail(ErrorKind::SomeItemUpdateFailed);
            }
        }
        return {};
    });
}

}  // namespace qv::vault
