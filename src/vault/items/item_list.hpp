// The listing of the vault screen, remembered between calls. The screen asks
// for the whole list after every change, and decrypting and reading every
// item each time is most of what a listing of a large vault costs.
#pragma once

#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::vault {

// For each live item, the compact JSON of its summary and its sort key,
// filed under the revision of its entry (VaultFile::revision_of). Any change
// of an entry, whoever makes it (a command, the bridge, a merge of another
// copy), gives the entry a new revision, so that entry is read again on the
// next listing and nothing else is; what no longer stands in the vault is
// dropped. Not locked by itself: it lives in Session, under its lock.
class ItemListCache final {
public:
    ItemListCache() = default;
    ItemListCache(const ItemListCache&) = delete;
    ItemListCache& operator=(const ItemListCache&) = delete;
    ~ItemListCache() { clear(); }

    // Forgets everything; the texts are overwritten first.
    void clear() noexcept;

    // Appends the answer of list_items for the vault to `out`: the
    // summaries of the live items sorted by title_less_ci, as
    // item_summaries_to_json writes them. Fails with "Could not read an
    // item." or "An item is corrupted." as list_items does.
    Result<void, std::string> write_list(const crypto::Vault& vault, std::string& out);

private:
    struct Summary {
        std::string json;
        std::string sort_key;
    };

    // The summary of every live item in entry-list order, read where the
    // revision is new; `names` and `revisions` are the vault's live items.
    Result<void, std::string> refresh(const crypto::Vault& vault,
                                      const std::vector<std::string_view>& names,
                                      std::vector<std::uint64_t> revisions);

    std::unordered_map<std::uint64_t, Summary> m_by_revision;
    // The revisions of the last listing in entry-list order, and the order it
    // was sorted in: the same revisions again need no new sort.
    std::vector<std::uint64_t> m_revisions;
    std::vector<std::uint32_t> m_sorted;
    // The summaries of m_revisions, in that order.
    std::vector<const Summary*> m_listed;
};

}  // namespace qv::vault
