// What the vault screen and password health read of every item, remembered
// between calls. The screen asks for the whole list after every change, and
// decrypting and reading every item each time is most of what a listing, an
// audit or a search for duplicates of a large vault costs.
#pragma once

#include "records/item_record.hpp"
#include "vault/base/errors.hpp"
#include "vault/base/session.hpp"
#include "vault/items/site_key.hpp"

#include <quorvane/crypto/fingerprint.hpp>
#include <quorvane/crypto/vault.hpp>
#include <quorvane/result.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

// What the audit and the duplicate finder read of an item. The cache keeps
// them side by side for all items in entry-list order: at a hundred
// thousand items those walks are bound by the memory they touch, and an
// item's facts are many times the size of its brief.
struct ItemBrief {
    // Of the password, never the password itself. The fingerprint only
    // compares with fingerprints of the same cache.
    crypto::Fingerprint password_fingerprint{};
    std::uint64_t updated_at = 0;
    // The hash of the item's site.
    std::size_t site_hash = 0;
    records::ItemKind kind = records::ItemKind::login;
    // False when the entry does not read as an item record; nothing below
    // is set then.
    bool readable = false;
    bool archived = false;
    bool has_password = false;
    bool weak_password = false;
    bool has_site = false;
};

// One live item as the listing, the audit and the duplicate finder see it.
// What a walk over every item reads comes first, within its first lines of
// memory.
struct ItemFacts {
    // SomeItemUnreadable or SomeItemCorrupt when the entry does not read as
    // an item record; of what follows only the id, the summary and its sort
    // key are set then.
    std::optional<ErrorKind> failure;
    ItemBrief brief;
    std::uint64_t password_length = 0;  // Unicode scalar values
    // Its entry in the answer of list_items.
    std::string summary_json;
    // For an item with a password: its issue in the answer of
    // audit_passwords up to the flags, {"id":…,"title":…
    std::string audit_json_head;

    std::string id;
    // The key the summaries are sorted by.
    std::string sort_key;
    std::string title;
    std::string username;
    std::string url;
    // domain_key of the url.
    std::string site;
    // url_site_key of the url, what the browser's match compares.
    std::string site_key;
    // For a login with a site: its entry in the answer of find_duplicates.
    std::string duplicate_json;
};

// The facts of the listed items side by side in one block of memory, in
// entry-list order: at a hundred thousand items a walk over facts scattered
// through the heap waits on memory for most of its time, and one over a
// block in order does not. Made whole at once; the facts are made (and
// their memory first touched) by whoever fills them, on several threads for
// a large listing, as one thread would spend longer faulting the pages in
// than reading the items.
class FactsTable final {
public:
    FactsTable() noexcept = default;
    // Room for `count` facts, none of them made yet: each place is made
    // once, by make_at or move_to, and then made_whole is called, before
    // anything else reads the table. Let go before that, it only gives its
    // memory back.
    explicit FactsTable(std::size_t count);
    FactsTable(FactsTable&& other) noexcept;
    FactsTable& operator=(FactsTable&& other) noexcept;
    FactsTable(const FactsTable&) = delete;
    FactsTable& operator=(const FactsTable&) = delete;
    // The texts are wiped first.
    ~FactsTable();

    // Makes the facts of the place empty.
    void make_at(std::size_t place) noexcept;
    // Makes the facts of the place from `from`, which is left wiped.
    void move_to(std::size_t place, ItemFacts& from) noexcept;
    void made_whole() noexcept { m_made = true; }

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    ItemFacts& operator[](std::size_t place) noexcept { return m_facts[place]; }
    const ItemFacts& operator[](std::size_t place) const noexcept { return m_facts[place]; }
    const ItemFacts* begin() const noexcept { return m_facts; }
    const ItemFacts* end() const noexcept { return m_facts + m_size; }

private:
    ItemFacts* m_facts = nullptr;
    std::size_t m_size = 0;
    bool m_made = true;
};

// Overwrites the facts' texts and fingerprint; they stay as long as they
// were, of NULs.
void wipe(ItemFacts& facts) noexcept;

// The live items in entry-list order (a name stored twice is there twice):
// their facts and, in the same order, their briefs and the beginnings of
// their issues in the audit (ItemFacts::audit_json_head, kept by the facts).
// The audit reads these alone: side by side, they spare it a look at each
// item's facts.
struct ListedItems {
    FactsTable facts;
    std::vector<ItemBrief> briefs;
    std::vector<std::string_view> audit_heads;
};

// The answers written from the items alone, each kept once written until
// the items change: the vault screen asks for the list after every change,
// and the health screens ask again each time they open.
enum class CachedAnswer : std::uint8_t { list, audit, duplicates };

// The facts of each live item, in entry-list order, and the revision of
// every entry (VaultFile::entry_revisions). Any change of an entry, whoever
// makes it (a command, the bridge, a merge of another copy), gives the entry
// a new revision, so that entry is read again on the next call and nothing
// else is; what no longer stands in the vault is dropped. An edit leaves every
// other item where it stood, and only the edited places are touched; an item
// added, removed or moved lays the table out anew, the facts moved over.
// Not locked by itself: it lives in Session, under its lock (list_cache
// below).
class ItemListCache final : public SessionCache {
public:
    ItemListCache() = default;
    ~ItemListCache() override { clear(); }

    // Forgets everything, the key of the fingerprints included; the texts
    // are overwritten first.
    void clear() noexcept override;

    // The live items of the vault, valid until the next call or clear. Fails
    // only when no key for the fingerprints can be drawn.
    Result<const ListedItems*, Error> items(const crypto::Vault& vault);

    // The answer of a command that reads only the items, for the vault:
    // - list: the summaries of the live items sorted by title_less_ci, as
    //   item_summaries_to_json writes them;
    // - audit: the report of audit_passwords, as append_audit_report writes
    //   it;
    // - duplicates: the groups of find_duplicates, as
    //   append_duplicate_groups writes them.
    // An item that does not read is listed under its failure and left out
    // of the audit and the duplicates, as those commands do.
    // Shared rather than copied: it stays as it is for as long as it is
    // held, and is wiped when the last holder lets go (the cache lets go
    // when the items change, and on clear).
    Result<std::shared_ptr<const std::string>, Error> shared(const crypto::Vault& vault,
                                                             CachedAnswer which);

    // The items the browser's match may offer, for the vault; shared and
    // kept like the answers above. Fails as items does.
    Result<std::shared_ptr<const OfferableItems>, Error> offerable(const crypto::Vault& vault);

private:
    // Forgets the facts, and keeps the key.
    void forget_items() noexcept;
    // The listing of the vault's live items, in entry-list order.
    const ListedItems* relist(const crypto::Vault& vault);
    // The entries changed since the last call, in stored order, their
    // places and names, when each is a live item that stood at that place
    // and they are few; none otherwise.
    struct Edited {
        std::vector<std::uint32_t> entries;
        std::vector<std::uint32_t> places;
        std::vector<std::string_view> names;
    };
    std::optional<Edited> edited_entries(const crypto::VaultFile& container) const;
    // Reads the items of the entries of those names again into their
    // places (in increasing order).
    void read_again(const crypto::Vault& vault, const std::vector<std::uint32_t>& places,
                    const std::vector<std::string_view>& names);

    std::optional<crypto::Fingerprinter> m_fingerprinter;
    // The container's entries_revision at the last call: the same again
    // needs not even a look at the entries.
    std::optional<std::uint64_t> m_listed_from;
    // The container's entry_revisions at the last call, the place in
    // m_listed of each of those entries (none for a tombstone or an
    // entry that is no item), and the highest of the revisions: one above it
    // was never listed.
    std::vector<std::uint64_t> m_entry_revisions;
    std::vector<std::uint32_t> m_entry_places;
    std::uint64_t m_highest_revision = 0;
    ListedItems m_listed;
    // The places in m_listed in the order of the listing: by the titles'
    // sort keys, and items of one key in entry-list order. A change merges
    // the items read again into the order of the rest instead of sorting
    // all anew.
    std::vector<std::uint32_t> m_sorted;
    void sort_listed(std::vector<std::uint32_t> kept_order, std::vector<std::uint32_t> read_now,
                     bool merge);
    // The size of the listing's answer.
    std::size_t m_list_bytes = 0;
    Result<void, Error> write_list(std::string& out) const;

    // Each cached answer for m_listed, or the failure it answers; written
    // once m_listed changed and the answer is asked for.
    struct Kept {
        std::shared_ptr<const std::string> text;
        Error failure;
        bool written = false;
    };
    std::array<Kept, 3> m_kept;
    std::shared_ptr<const OfferableItems> m_offerable;
};

// The session's cache of the items, made on the first call.
ItemListCache& list_cache(Session::Held& held);

// The facts of the unlocked vault's live items, as ItemListCache::items
// gives them; "Vault is locked." when there is none. They are valid for as
// long as the hold lasts.
Result<const ListedItems*, Error> remembered_items(Session::Held& held);

}  // namespace qv::vault
