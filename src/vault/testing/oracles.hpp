// What the tests hold the vault service's cached answers against: the listing
// walked afresh, item by item, as the cache must give it, and a cached answer
// copied out as the command layer hands it on.
#pragma once

#include "records/wipe.hpp"
#include "vault/base/session.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/unicode.hpp"
#include "vault/items/items.hpp"

#include <quorvane/crypto/vault.hpp>

#include <string>
#include <utility>
#include <vector>

namespace qv::vault {

inline Result<std::vector<records::ItemSummary>, Error> list_items(Session& session) {
    return with_vault(
        session,
        [](const crypto::Vault& vault) -> Result<std::vector<records::ItemSummary>, Error> {
            std::vector<records::ItemSummary> summaries;
            std::vector<std::string> keys;
            // An item that does not read is listed under its failure, so
            // that it hides no other item and the user can delete it.
            crypto::EntryReader reader(vault);
            for (const std::string_view id : live_item_names(vault.container())) {
                auto record = read_item(reader, id);
                const records::WipeOnExit wiped(record);
                summaries.push_back(record ? summary_of(id, *record)
                                           : unreadable_summary(id, record.error()));
                keys.push_back(to_lower_full(summaries.back().title));
            }
            const std::vector<std::string_view> views(keys.begin(), keys.end());
            std::vector<records::ItemSummary> sorted;
            sorted.reserve(summaries.size());
            for (const std::uint32_t i : stable_order(views)) {
                sorted.push_back(std::move(summaries[i]));
            }
            return sorted;
        });
}

// The cached answer appended to `out`.
inline Result<void, Error> write_answer(Session& session, CachedAnswer which, std::string& out) {
    const auto kept = cached_answer(session, which);
    if (!kept) {
        return kept.failure();
    }
    out.append(**kept);
    return {};
}

}  // namespace qv::vault
