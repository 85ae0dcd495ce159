/*
 * Reads, saves, deletes, archives and moves items of the unlocked vault, and hands out the cached
 * list answers. Reading an item goes through with_vault, and each change runs as a body given to
 * change_vault. Archiving and moving read an item, alter it in memory and store it whole under the
 * same id. A WipeOnExit declared after each record is destroyed before it, while the record still
 * exists.
 */
#include "vault/items/items.hpp"

#include "vault/base/steps.hpp"
#include "vault/base/unicode.hpp"

#include <algorithm>

namespace qv::vault {

// Both sides are lower-cased on each call. "Zoe" sorts after "apple", while "Apple" and "apple"
// are equivalent, neither being less.
bool title_less_ci(std::string_view a, std::string_view b) {
    return to_lower_full(a) < to_lower_full(b);
}

Result<std::shared_ptr<const std::string>, Error> cached_answer(Session& session,
                                                                CachedAnswer which) {
    auto held = session.hold();
    // With no open vault the kept answers are dropped as well, so the cache does not go on holding
    // them.
    if (!held.vault()) {
        held.clear_cache();
        return fail(ErrorKind::Locked);
    }
    return list_cache(held).shared(*held.vault(), which);
}

void prefetch_list(Session& session) {
    // The result is dropped, a failure included: a command that needs the answer calls
    // cached_answer itself and gets the failure then.
    session.run_in_background([](Session& s) { (void)cached_answer(s, CachedAnswer::list); });
}

Result<records::ItemRecord, Error> get_item(Session& session, const std::string& id) {
    return with_vault(session,
                      [&id](const crypto::Vault& vault) -> Result<records::ItemRecord, Error> {
                          auto record = find_item(vault, id);
                          const records::WipeOnExit wiped(record);
                          if (!record) {
                              return fail(item_failure(record.error()));
                          }
                          // The returned value is built by the move before `wiped` is destroyed,
                          // so the wipe reaches only what is left in `record`.
                          return std::move(record).value();
                      });
}

Result<std::string, Error> save_item(const Env& env, Session& session, ActivePath& active,
                                     const std::optional<std::string>& id,
                                     records::ItemRecord record) {
    // The guard sits outside the body, so this copy is wiped even if change_vault returns without
    // running the body.
    const records::WipeOnExit wiped(record);
    return change_vault(env, session, active,
                        [&](crypto::Vault& vault) -> Result<std::string, Error> {
                            record.updated_at = env.unix_now();
                            std::optional<std::string> name = id ? id : random_uuid();
                            // A caller's id that names the metadata or an attachment entry
                            // would overwrite the folders or a file's bytes.
                            if (!name || !is_item_name(*name)) {
                                return fail(ErrorKind::ItemSaveFailed);
                            }
                            // Zero counts as no creation time: such an item gets the time of this
                            // save, while a nonzero value from the caller is kept.
                            if (record.created_at == 0) {
                                record.created_at = record.updated_at;
                            }
                            if (!store_item(vault, *name, record, env.unix_now_ms())) {
                                return fail(ErrorKind::ItemSaveFailed);
                            }
                            return std::move(*name);
                        });
}

Result<void, Error> delete_item(const Env& env, Session& session, ActivePath& active,
                                const std::string& id) {
    return change_vault(env, session, active, [&](crypto::Vault& vault) -> Result<void, Error> {
        if (!is_item_name(id)) {
            return fail(ErrorKind::ItemNotFound);
        }
        auto record = read_item(vault, id);
        const records::WipeOnExit wiped(record);
        // A record that does not read gives no attachment ids, yet its entry is still tombstoned,
        // so a damaged item can be deleted. The ids come from the record, so they are gathered
        // before the tombstone.
        if (record) {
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

Result<void, Error> set_archived(const Env& env, Session& session, ActivePath& active,
                                 const std::string& id, bool archived) {
    return change_vault(env, session, active, [&](crypto::Vault& vault) -> Result<void, Error> {
        auto record = find_item(vault, id);
        const records::WipeOnExit wiped(record);
        if (!record) {
            return fail(item_failure(record.error()));
        }
        record->archived = archived;
        record->updated_at = env.unix_now();
        if (!store_item(vault, id, *record, env.unix_now_ms())) {
            return fail(ErrorKind::ItemUpdateFailed);
        }
        return {};
    });
}

Result<std::uint64_t, Error> move_items(const Env& env, Session& session, ActivePath& active,
                                        const std::vector<std::string>& ids,
                                        const std::string& folder) {
    return change_vault(env, session, active,
                        [&](crypto::Vault& vault) -> Result<std::uint64_t, Error> {
                            // One reading for the whole call: every item moved together
                            // carries the same times.
                            const std::uint64_t stamp = env.unix_now_ms();
                            // Records carry seconds while the store takes milliseconds: a stamp of
                            // 1700000000123 gives 1700000000.
                            const std::uint64_t now = stamp / 1000;
                            std::uint64_t moved = 0;
                            for (const std::string& id : ids) {
                                auto record = find_item(vault, id);
                                const records::WipeOnExit wiped(record);
                                // An id that cannot be found or read is passed over and not
                                // counted: three ids with one missing answer 2. An id given twice
                                // counts twice.
                                if (!record) {
                                    continue;
                                }
                                record->folder = folder;
                                record->updated_at = now;
                                if (!store_item(vault, id, *record, stamp)) {
                                    return fail(ErrorKind::SomeItemMoveFailed);
                                }
                                ++moved;
                            }
                            return moved;
                        });
}

}  // namespace qv::vault
