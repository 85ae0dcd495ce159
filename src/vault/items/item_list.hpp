// What the vault screen and password health read of every item, remembered
// between calls. The screen asks for the whole list after every change, and
// decrypting and reading every item each time is most of what a listing, an
// audit or a search for duplicates of a large vault costs.
#pragma once

#include "records/item_record.hpp"

#include <quorvane/crypto/fingerprint.hpp>
#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::vault {

// One live item as the listing, the audit and the duplicate finder see it.
// What the audit and the duplicate finder read of every item comes first,
// in the same line or two of memory: at a hundred thousand items those
// walks are bound by how many lines they touch, not by what they compute.
struct ItemFacts {
    static constexpr std::uint32_t kUnlisted = 0xffffffff;

    // "Could not read an item." or "An item is corrupted." when the entry
    // does not read as an item record; nothing below is set then.
    std::string_view failure;
    records::ItemKind kind = records::ItemKind::login;
    bool archived = false;
    // Of the password, never the password itself. The fingerprint only
    // compares with fingerprints of the same cache.
    bool has_password = false;
    bool weak_password = false;
    // Kept by the cache: whether the item has left the vault since the last
    // listing, and its place in that listing's entry-list order.
    bool dropped = false;
    std::uint32_t listed_at = kUnlisted;
    std::uint64_t updated_at = 0;
    // The hash of `site`.
    std::size_t site_hash = 0;
    crypto::Fingerprint password_fingerprint{};
    std::uint64_t password_length = 0;  // Unicode scalar values

    std::string id;
    // Its entry in the answer of list_items, and the key it is sorted by.
    std::string summary_json;
    std::string sort_key;
    std::string title;
    std::string username;
    std::string url;
    // domain_key of the url.
    std::string site;
    // For a login with a site: its entry in the answer of find_duplicates.
    std::string duplicate_json;
    // For an item with a password: its issue in the answer of
    // audit_passwords up to the flags, {"id":…,"title":…
    std::string audit_json_head;
};

// The answers written from the items alone, each kept once written until
// the items change: the vault screen asks for the list after every change,
// and the health screens ask again each time they open.
enum class KeptAnswer : std::uint8_t { list, audit, duplicates };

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

    // The answer of a command that reads only the items, for the vault:
    // - list: the summaries of the live items sorted by title_less_ci, as
    //   item_summaries_to_json writes them;
    // - audit: the report of audit_passwords, as append_audit_report writes
    //   it;
    // - duplicates: the groups of find_duplicates, as
    //   append_duplicate_groups writes them.
    // The list and the audit fail with "Could not read an item." or "An
    // item is corrupted." for the first item in entry-list order that does
    // not read, as those commands do.
    // Shared rather than copied: it stays as it is for as long as it is
    // held, and is wiped when the last holder lets go (the cache lets go
    // when the items change, and on clear).
    Result<std::shared_ptr<const std::string>, std::string> shared(const crypto::Vault& vault,
                                                                   KeptAnswer which);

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
    // m_listed in the order of the listing: by the titles' sort keys, and
    // items of one key in entry-list order. A change merges the items read
    // again into the order of the rest instead of sorting all anew.
    std::vector<const ItemFacts*> m_sorted;
    // Whether m_sorted is every item of m_listed once and in order (a name
    // stored twice is merged into nothing).
    bool m_sorted_whole = false;
    void sort_listed(std::vector<const ItemFacts*> kept_order,
                     std::vector<const ItemFacts*> read_again, bool merge);
    // The first item of m_listed that does not read, if any.
    std::string_view m_first_failure;
    Result<void, std::string_view> write_list(std::string& out) const;

    // Each kept answer for m_listed, or the failure it answers; written
    // once m_listed changed and the answer is asked for.
    struct Kept {
        std::shared_ptr<const std::string> text;
        std::string_view failure;
        bool written = false;
    };
    std::array<Kept, 3> m_kept;
};

}  // namespace qv::vault
