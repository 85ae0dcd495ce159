// What the vault screen and password health read of every item, remembered
// between calls. The screen asks for the whole list after every change, and
// decrypting and reading every item each time is most of what a listing, an
// audit or a search for duplicates of a large vault costs.
#pragma once

#include "records/item_record.hpp"

#include <quorvane/crypto/fingerprint.hpp>
#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::vault {

// One live item as the listing, the audit and the duplicate finder see it.
struct ItemFacts {
    std::string id;
    // "Could not read an item." or "An item is corrupted." when the entry
    // does not read as an item record; nothing below is set then.
    std::string_view failure;

    // Its entry in the answer of list_items, and the key it is sorted by.
    std::string summary_json;
    std::string sort_key;

    records::ItemKind kind = records::ItemKind::login;
    bool archived = false;
    std::uint64_t updated_at = 0;
    std::string title;
    std::string username;
    std::string url;
    // domain_key of the url, and its hash.
    std::string site;
    std::size_t site_hash = 0;
    // For a login with a site: its entry in the answer of find_duplicates.
    std::string duplicate_json;
    // For an item with a password: its issue in the answer of
    // audit_passwords up to the flags, {"id":…,"title":…
    std::string audit_json_head;

    // Of the password, never the password itself. The fingerprint only
    // compares with fingerprints of the same cache.
    bool has_password = false;
    bool weak_password = false;
    std::uint64_t password_length = 0;  // Unicode scalar values
    crypto::Fingerprint password_fingerprint{};
};

// The facts of each live item, filed under the revision of its entry
// (VaultFile::revision_of). Any change of an entry, whoever makes it (a
// command, the bridge, a merge of another copy), gives the entry a new
// revision, so that entry is read again on the next call and nothing else
// is; what no longer stands in the vault is dropped. Not locked by itself:
// it lives in Session, under its lock.
class ItemListCache final {
public:
    ItemListCache() = default;
    ItemListCache(const ItemListCache&) = delete;
    ItemListCache& operator=(const ItemListCache&) = delete;
    ~ItemListCache() { clear(); }

    // Forgets everything, the key of the fingerprints included; the texts
    // are overwritten first.
    void clear() noexcept;

    // The facts of every live item of the vault in entry-list order (a name
    // stored twice is there twice), valid until the next call or clear.
    // Fails only when no key for the fingerprints can be drawn.
    Result<const std::vector<const ItemFacts*>*, std::string> items(const crypto::Vault& vault);

    // The answer of list_items for the vault: the
    // summaries of the live items sorted by title_less_ci, as
    // item_summaries_to_json writes them. Fails with "Could not read an
    // item." or "An item is corrupted." for the first item in entry-list
    // order that does not read, as list_items does.
    // Shared rather than copied: it stays as it is for as long as it is
    // held, and is wiped when the last holder lets go (the cache lets go
    // when the items change, and on clear).
    Result<std::shared_ptr<const std::string>, std::string> shared_list(
        const crypto::Vault& vault);

private:
    // Forgets the facts, and keeps the key.
    void forget_items() noexcept;

    std::optional<crypto::Fingerprinter> m_fingerprinter;
    std::unordered_map<std::uint64_t, ItemFacts> m_by_revision;
    // The container's entries_revision at the last call: the same again
    // needs not even a look at the entries.
    std::optional<std::uint64_t> m_listed_from;
    // The revisions of the last call in entry-list order, and their facts in
    // that order.
    std::vector<std::uint64_t> m_revisions;
    std::vector<const ItemFacts*> m_listed;
    // The answer of list_items for m_listed, sorted (or the failure it
    // answers); stale once m_listed changed.
    void build_list_text();
    std::shared_ptr<const std::string> m_list_text;
    std::string_view m_list_failure;
    bool m_sorted_stale = true;
};

}  // namespace qv::vault
