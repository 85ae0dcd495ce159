// What the tests hold the vault service's kept answers against: the listing
// walked afresh, item by item, as the cache must give it, and a kept answer
// copied out as the command layer hands it on.
#pragma once

#include "vault/core/session.hpp"
#include "vault/core/steps.hpp"
#include "vault/core/unicode.hpp"
#include "vault/items/items.hpp"

#include <quorvane/crypto/vault.hpp>

#include <string>
#include <utility>
#include <vector>

namespace qv::vault {

inline Result<std::vector<records::ItemSummary>, std::string> list_items(Session& session) {
    return with_vault(
        session,
        [](const crypto::Vault& vault) -> Result<std::vector<records::ItemSummary>, std::string> {
            std::vector<records::ItemSummary> summaries;
            std::vector<std::string> keys;
            const auto walked = for_each_live_item(
                vault, OnUnreadable::Fail, [&](std::string_view id, records::ItemRecord&& record) {
                    keys.push_back(to_lower_full(record.title));
                    summaries.push_back(summary_of(id, record));
                });
            if (!walked) {
                return walked.failure();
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

// The kept answer appended to `out`.
inline Result<void, std::string> write_answer(Session& session, KeptAnswer which,
                                              std::string& out) {
    const auto kept = shared_answer(session, which);
    if (!kept) {
        return kept.failure();
    }
    out.append(**kept);
    return {};
}

}  // namespace qv::vault
