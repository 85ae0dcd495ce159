#include "vault/items/item_list.hpp"

#include "records/json_writer.hpp"
#include "records/results.hpp"
#include "records/wipe.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/unicode.hpp"
#include "vault/items/audit.hpp"
#include "vault/items/cached_answers.hpp"
#include "vault/items/duplicates_key.hpp"

#include <quorvane/crypto/secret.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <utility>

namespace qv::vault {

void wipe(ItemFacts& facts) noexcept {
    for (std::string* text :
         {&facts.summary_json, &facts.audit_json_head, &facts.id, &facts.sort_key, &facts.title,
          &facts.username, &facts.url, &facts.site, &facts.site_key, &facts.duplicate_json}) {
        crypto::secure_wipe(*text);
    }
    crypto::secure_wipe(facts.brief.password_fingerprint);
    facts.brief.weak_password = false;
    facts.password_length = 0;
}

FactsTable::FactsTable(std::size_t count)
    : m_facts(static_cast<ItemFacts*>(
          ::operator new (count * sizeof(ItemFacts), std::align_val_t{alignof(ItemFacts)}))),
      m_size(count),
      m_made(count == 0) {}

FactsTable::FactsTable(FactsTable&& other) noexcept
    : m_facts(std::exchange(other.m_facts, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_made(std::exchange(other.m_made, true)) {}

FactsTable& FactsTable::operator=(FactsTable&& other) noexcept {
    FactsTable gone(std::move(*this));
    m_facts = std::exchange(other.m_facts, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_made = std::exchange(other.m_made, true);
    return *this;
}

FactsTable::~FactsTable() {
    for (std::size_t place = 0; m_made && place < m_size; ++place) {
        wipe(m_facts[place]);
        m_facts[place].~ItemFacts();
    }
    if (m_facts != nullptr) {
        ::operator delete (m_facts, std::align_val_t{alignof(ItemFacts)});
    }
}

void FactsTable::make_at(std::size_t place) noexcept {
    new (&m_facts[place]) ItemFacts();
}

void FactsTable::move_to(std::size_t place, ItemFacts& from) noexcept {
    new (&m_facts[place]) ItemFacts(std::move(from));
    // What a move leaves behind: the inline buffers of short texts.
    wipe(from);
}

namespace {

// The briefs hold the fingerprints.
void wipe_briefs(std::vector<ItemBrief>& briefs) noexcept {
    crypto::secure_wipe_objects(std::span(briefs));
    briefs.clear();
}

// A place no item stands at.
constexpr std::uint32_t kUnlisted = 0xffffffff;

// Everything the callers of the cache need of the item, read once, into
// the facts where the cache keeps them (so no copy of the texts is left
// behind by a move).
void read_facts(crypto::EntryReader& reader, std::string_view name,
                const crypto::Fingerprinter& fingerprinter, ItemFacts& facts) {
    facts.id = std::string(name);
    auto record = read_item(reader, name);
    if (!record) {
        facts.failure = walk_failure(record.error());
        // Listed under its failure, as list_items lists it.
        const records::ItemSummary summary = unreadable_summary(name, record.error());
        facts.sort_key = to_lower_full(summary.title);
        records::write_item_summary(summary, facts.summary_json);
        return;
    }
    const records::WipeOnExit wiped(record);
    std::string& password = record->password;
    ItemBrief& brief = facts.brief;
    brief.readable = true;
    brief.has_password = !password.empty();
    brief.weak_password = password_score(password) < 3;
    facts.password_length = scalar_count(password);
    brief.password_fingerprint = fingerprinter.of(crypto::as_bytes(password));
    crypto::secure_wipe(password);

    brief.kind = record->kind;
    brief.archived = record->archived;
    brief.updated_at = record->updated_at;
    facts.title = record->title;
    facts.username = record->username;
    facts.url = record->url;
    facts.site = domain_key(record->url);
    facts.site_key = url_site_key(record->url);
    brief.site_hash = std::hash<std::string>{}(facts.site);
    brief.has_site = !facts.site.empty();
    // Each answer's entry is written into a text sized for it once, rather
    // than grown (and moved) a few times on the way.
    constexpr std::size_t kMostKeysBytes = 128;
    if (brief.kind == records::ItemKind::login && brief.has_site) {
        facts.duplicate_json.reserve(kMostKeysBytes + facts.id.size() + facts.title.size() +
                                     facts.username.size() + facts.url.size());
        records::write_duplicate_entry(
            records::DuplicateEntry{facts.id, facts.title, facts.username, facts.url,
                                    brief.updated_at, facts.password_length},
            facts.duplicate_json);
    }
    if (brief.has_password) {
        facts.audit_json_head.reserve(kMostKeysBytes + facts.id.size() + facts.title.size());
        facts.audit_json_head = R"({"id":)";
        records::append_json_string(facts.audit_json_head, facts.id);
        facts.audit_json_head += R"(,"title":)";
        records::append_json_string(facts.audit_json_head, facts.title);
    }
    facts.sort_key = to_lower_full(record->title);
    facts.summary_json.reserve(kMostKeysBytes + facts.id.size() + facts.title.size() +
                               facts.username.size() + facts.url.size() + record->folder.size());
    records::write_item_summary(summary_of(name, *record), facts.summary_json);
}

// Items are handed out to the readers in blocks of this many: small enough
// that a reader slowed by a busy machine holds up the others by little,
// large enough that taking a block costs nothing beside reading it.
constexpr std::size_t kBlockItems = 128;
// Beyond this many threads, a listing is bound by memory, not by the cores.
constexpr unsigned kMostReaders = 8;

// How many threads share out `tasks` tasks: one per core, at most
// kMostReaders, and never more than there are tasks.
std::size_t threads_for(std::size_t tasks) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(static_cast<std::size_t>(std::min(cores, kMostReaders)), tasks);
}

// Runs work(thread, task) once for every task in [0, tasks), shared out
// among `threads` threads, this one (thread 0) included: each takes the next
// task as it is done with the last, so a thread slowed by a busy machine
// holds up the others by little. Should a thread not start, the others run
// its share. `work` must not throw.
template <class Work>
void share_out(std::size_t tasks, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&](std::size_t thread) noexcept {
        for (std::size_t task = next++; task < tasks; task = next++) {
            work(thread, task);
        }
    };
    std::vector<std::jthread> helpers;
    try {
        helpers.reserve(threads > 0 ? threads - 1 : 0);
        for (std::size_t t = 1; t < threads; ++t) {
            helpers.emplace_back(run, t);
        }
    } catch (...) {
        // Fewer threads: the ones that run take every task between them.
    }
    run(0);
}  // joined

// Lays out `table` (room for the facts of every place, none made) and reads
// the facts of the places `read_now` (in increasing order), of the entries
// named beside them in `read_names`: each
// place is made from the last table's facts at from[place], or made empty
// and read. Decrypting and reading every item is what the first listing
// after an unlock costs, and each item is read on its own; a new layout
// moves every item's facts. So the places are shared out in blocks among up
// to kMostReaders threads, each with a reader of its own, and each place's
// facts are made (their memory first touched) on the thread that reads or
// moves them. The vault is only read meanwhile. Every place is made even
// when a read fails; the first exception a reader meets is thrown here once
// every thread is done.
void lay_out_and_read(const crypto::Vault& vault, const std::vector<std::uint32_t>& read_now,
                      const std::vector<std::string_view>& read_names,
                      const std::vector<std::uint32_t>& from, FactsTable& last,
                      const crypto::Fingerprinter& fingerprinter, FactsTable& table) {
    // The places in blocks, and the places read in those blocks: a block
    // of the table is laid out where its items are read.
    const bool laying_out = !from.empty();
    const std::size_t places = laying_out ? table.size() : read_now.size();
    const std::size_t blocks = (places + kBlockItems - 1) / kBlockItems;
    if (blocks == 0) {
        table.made_whole();
        return;
    }
    // Where each block's first place to read stands in read_now.
    std::vector<std::size_t> reads_from(blocks + 1, read_now.size());
    if (laying_out) {
        for (std::size_t block = 0, at = 0; block < blocks; ++block) {
            while (at < read_now.size() && read_now[at] < block * kBlockItems) {
                ++at;
            }
            reads_from[block] = at;
        }
    }
    const std::size_t threads = threads_for(blocks);
    // Made on the thread that uses it, at its first block.
    std::vector<std::optional<crypto::EntryReader>> readers(threads);
    std::atomic<bool> stop{false};
    std::mutex failed_mutex;
    std::exception_ptr failed;
    share_out(blocks, threads, [&](std::size_t thread, std::size_t block) noexcept {
        const std::size_t first = block * kBlockItems;
        const std::size_t end = std::min(places, first + kBlockItems);
        std::size_t read_first = first;
        std::size_t read_end = end;
        if (laying_out) {
            for (std::size_t place = first; place < end; ++place) {
                if (from[place] == kUnlisted) {
                    table.make_at(place);
                } else {
                    table.move_to(place, last[from[place]]);
                }
            }
            read_first = reads_from[block];
            read_end = reads_from[block + 1];
        }
        if (stop) {
            return;  // another reader failed: the rest is not read
        }
        try {
            std::optional<crypto::EntryReader>& reader = readers[thread];
            for (std::size_t i = read_first; i < read_end; ++i) {
                if (!reader) {
                    reader.emplace(vault);
                }
                read_facts(*reader, read_names[i], fingerprinter, table[read_now[i]]);
            }
        } catch (...) {
            stop = true;
            const std::lock_guard lock(failed_mutex);
            if (!failed) {
                failed = std::current_exception();
            }
        }
    });
    table.made_whole();
    readers.clear();  // their last plaintexts are wiped
    if (failed) {
        std::rethrow_exception(failed);
    }
}

// How many items ahead a walk over the facts in some order asks for the
// next ones from memory: at a hundred thousand items the facts lie far
// apart, beyond the caches, and a walk that waited on each in turn would
// spend most of its time waiting.
constexpr std::size_t kAhead = 8;

// At most one item read in this many kept is merged into the order of the
// rest rather than sorted with them.
constexpr std::size_t kFewRead = 8;

// A whole sort is shared out in runs of at least this many items.
constexpr std::size_t kLeastSortedRun = 1024;

// Sorts `places` by `before`, a strict total order that does not throw: in
// runs, one per thread, each sorted on its own thread, then merged in pairs,
// the pairs of a round each on a thread of its own. The first listing after
// an unlock sorts every item, and one thread comparing a hundred thousand
// keys scattered through memory waits on it more than it compares.
template <class T, class Before>
void sort_shared_out(std::vector<T>& places, const Before& before) {
    const std::size_t runs = threads_for(places.size() / kLeastSortedRun);
    if (runs < 2) {
        std::sort(places.begin(), places.end(), before);
        return;
    }
    // Where run r begins: bounds[r], and bounds[runs] is the end.
    std::vector<std::size_t> bounds(runs + 1);
    for (std::size_t r = 0; r <= runs; ++r) {
        bounds[r] = places.size() * r / runs;
    }
    const auto at = [](std::vector<T>& v, std::size_t i) {
        return v.begin() + static_cast<std::ptrdiff_t>(i);
    };
    share_out(runs, runs, [&](std::size_t, std::size_t r) noexcept {
        std::sort(at(places, bounds[r]), at(places, bounds[r + 1]), before);
    });
    std::vector<T> merged(places.size());
    for (std::size_t width = 1; width < runs; width *= 2) {
        // Runs [r, r + width) and [r + width, r + 2 width) become one.
        const std::size_t pairs = (runs + 2 * width - 1) / (2 * width);
        share_out(pairs, pairs, [&](std::size_t, std::size_t pair) noexcept {
            const std::size_t first = pair * 2 * width;
            const std::size_t middle = bounds[std::min(runs, first + width)];
            const std::size_t last = bounds[std::min(runs, first + 2 * width)];
            std::merge(at(places, bounds[first]), at(places, middle), at(places, middle),
                       at(places, last), at(merged, bounds[first]), before);
        });
        places.swap(merged);
    }
}

// Where the revisions of the last listing stand in it, for the look-ups
// the walk along it cannot answer: open addressing in one block of memory,
// made only when such a look-up comes (a merge of another copy, a reorder).
class RevisionIndex final {
public:
    explicit RevisionIndex(const std::vector<std::uint64_t>& revisions) {
        while ((std::size_t{1} << m_bits) < 2 * revisions.size()) {
            ++m_bits;
        }
        m_slots.assign(std::size_t{1} << m_bits, Slot{});
        for (std::size_t place = 0; place < revisions.size(); ++place) {
            Slot& slot = m_slots[slot_of(revisions[place])];
            // A revision listed twice is found at its first place.
            if (slot.place == kUnlisted) {
                slot = Slot{revisions[place], static_cast<std::uint32_t>(place)};
            }
        }
    }

    // The place of the revision, or kUnlisted.
    std::uint32_t find(std::uint64_t revision) const { return m_slots[slot_of(revision)].place; }

private:
    struct Slot {
        std::uint64_t revision = 0;
        std::uint32_t place = kUnlisted;
    };
    // The slot of the revision, or the empty one where it would go. At most
    // half the slots are taken, so an empty one always comes.
    std::size_t slot_of(std::uint64_t revision) const {
        // Fibonacci hashing: revisions are counted up, and this spreads them.
        std::size_t at =
            static_cast<std::size_t>((revision * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
        while (m_slots[at].place != kUnlisted && m_slots[at].revision != revision) {
            at = (at + 1) & (m_slots.size() - 1);
        }
        return at;
    }

    unsigned m_bits = 4;
    std::vector<Slot> m_slots;
};

// How the container's entries now stand to those of the last listing.
struct Placing {
    // For each entry of the container, its place in the listing; kUnlisted
    // for a tombstone and an entry that is no item.
    std::vector<std::uint32_t> entry_places;
    // For each place, the place in the last listing whose facts it keeps;
    // kUnlisted where the item is read now.
    std::vector<std::uint32_t> from;
    // Where each place of the last listing went; kUnlisted where the item
    // was changed or removed since.
    std::vector<std::uint32_t> moved_to;
    // The places read now, in increasing order, and beside them the names
    // of their entries.
    std::vector<std::uint32_t> read_now;
    std::vector<std::string_view> read_names;
    // Whether the listing has as many places as the last, and every item
    // kept stands where it stood: the table is changed where it stands.
    bool in_place = true;
    std::uint64_t highest_revision = 0;
};

// Finds each entry of the container among those of the last listing (their
// revisions `last`, the highest of them, and their places), and lists the
// live items. An entry found is what it was, and needs no look; only an
// entry not found is looked at, whether it is a live item. The last entries
// are walked along with the container's, as an edit leaves them in the
// order they stood in: a revision found at the walk's next entry, or the one
// after (the entry there changed or went), needs no look-up, and one above
// the highest listed was never listed. The index answers the rest, and a
// hit there takes the walk on from where that entry stood.
Placing place_entries(const crypto::VaultFile& container, const std::vector<std::uint64_t>& last,
                      std::uint64_t last_highest, const std::vector<std::uint32_t>& last_places,
                      std::size_t last_count) {
    const std::vector<std::uint64_t>& revisions = container.entry_revisions();
    Placing placing;
    placing.entry_places.assign(revisions.size(), kUnlisted);
    placing.from.reserve(last_count);
    placing.moved_to.assign(last_count, kUnlisted);
    std::vector<bool> taken(last.size(), false);
    std::optional<RevisionIndex> index;
    std::size_t next = 0;  // the entry of the last listing the walk is at
    for (std::size_t entry = 0; entry < revisions.size(); ++entry) {
        const std::uint64_t revision = revisions[entry];
        placing.highest_revision = std::max(placing.highest_revision, revision);
        std::uint32_t found = kUnlisted;
        if (next < last.size() && last[next] == revision) {
            found = static_cast<std::uint32_t>(next);
        } else if (next + 1 < last.size() && last[next + 1] == revision) {
            found = static_cast<std::uint32_t>(next + 1);
        } else if (!last.empty() && revision <= last_highest) {
            if (!index) {
                index.emplace(last);
            }
            found = index->find(revision);
        }
        const auto place = static_cast<std::uint32_t>(placing.from.size());
        if (found != kUnlisted && !taken[found]) {
            taken[found] = true;
            next = found + std::size_t{1};
            const std::uint32_t last_place = last_places[found];
            if (last_place == kUnlisted) {
                continue;  // no item then, none now
            }
            placing.entry_places[entry] = place;
            placing.from.push_back(last_place);
            placing.moved_to[last_place] = place;
            placing.in_place = placing.in_place && last_place == place;
            continue;
        }
        const crypto::EntryView view = container.entry(entry);
        if (view.deleted || !is_item_name(view.entry_name)) {
            continue;
        }
        placing.entry_places[entry] = place;
        placing.from.push_back(kUnlisted);
        placing.read_now.push_back(place);
        placing.read_names.push_back(view.entry_name);
    }
    placing.in_place = placing.in_place && placing.from.size() == last_count;
    return placing;
}

// The last listing's sorted order, without what left, in the places of the
// new listing; nothing when the items kept from it no longer stand in the
// entry list in the order they stood in before (a merge of another copy may
// reorder them).
std::optional<std::vector<std::uint32_t>> carried_order(
    const std::vector<std::uint32_t>& moved_to, const std::vector<std::uint32_t>& last_sorted) {
    for (std::size_t old = 0, last = 0; old < moved_to.size(); ++old) {
        if (moved_to[old] == kUnlisted) {
            continue;
        }
        if (last != 0 && moved_to[old] < last) {
            return std::nullopt;
        }
        last = moved_to[old] + std::size_t{1};
    }
    std::vector<std::uint32_t> kept_order;
    kept_order.reserve(last_sorted.size());
    for (const std::uint32_t old : last_sorted) {
        if (moved_to[old] != kUnlisted) {
            kept_order.push_back(moved_to[old]);
        }
    }
    return kept_order;
}

}  // namespace

void ItemListCache::forget_items() noexcept {
    m_listed_from.reset();
    m_entry_revisions.clear();
    m_entry_places.clear();
    m_highest_revision = 0;
    m_listed.facts = FactsTable();  // wiped
    wipe_briefs(m_listed.briefs);
    m_listed.audit_heads.clear();
    m_sorted.clear();
    m_list_bytes = 0;
    m_kept = {};
    m_offerable.reset();
}

void ItemListCache::clear() noexcept {
    forget_items();
    m_fingerprinter.reset();  // its key is wiped
}

Result<const ListedItems*, Error> ItemListCache::items(const crypto::Vault& vault) {
    const crypto::VaultFile& container = vault.container();
    if (m_listed_from == container.entries_revision()) {
        return &m_listed;
    }
    // No entries, and none listed: nothing to read, and no key needed.
    if (container.entry_revisions().empty() && m_entry_revisions.empty()) {
        m_listed_from = container.entries_revision();
        return &m_listed;
    }
    if (!m_fingerprinter) {
        auto made = crypto::Fingerprinter::create();
        if (!made) {
            return fail(ErrorKind::SomeItemUnreadable);
        }
        m_fingerprinter.emplace(std::move(made).value());
    }
    try {
        return relist(vault);
    } catch (...) {
        // Half a pass would leave items the last listing does not know of.
        forget_items();
        throw;
    }
}

std::optional<ItemListCache::Edited> ItemListCache::edited_entries(
    const crypto::VaultFile& container) const {
    const std::vector<std::uint64_t>& revisions = container.entry_revisions();
    if (revisions.size() != m_entry_revisions.size()) {
        return std::nullopt;
    }
    Edited edited;
    for (std::size_t entry = 0; entry < revisions.size(); ++entry) {
        if (revisions[entry] == m_entry_revisions[entry]) {
            continue;
        }
        const std::uint32_t place = m_entry_places[entry];
        if (place == kUnlisted || edited.places.size() >= m_listed.facts.size() / kFewRead) {
            return std::nullopt;
        }
        const crypto::EntryView view = container.entry(entry);
        if (view.deleted || !is_item_name(view.entry_name)) {
            return std::nullopt;
        }
        edited.entries.push_back(static_cast<std::uint32_t>(entry));
        edited.places.push_back(place);
        edited.names.push_back(view.entry_name);
    }
    return edited;
}

void ItemListCache::read_again(const crypto::Vault& vault, const std::vector<std::uint32_t>& places,
                               const std::vector<std::string_view>& names) {
    // Only the places read again change: the rest of the table, the briefs
    // and the views of the audit's beginnings stay as they are.
    ListedItems& listed = m_listed;
    for (const std::uint32_t place : places) {
        m_list_bytes -= listed.facts[place].summary_json.size() + 1;
        wipe(listed.facts[place]);
        listed.facts[place] = ItemFacts();
    }
    lay_out_and_read(vault, places, names, {}, listed.facts, *m_fingerprinter, listed.facts);
    for (const std::uint32_t place : places) {
        const ItemFacts& facts = listed.facts[place];
        m_list_bytes += facts.summary_json.size() + 1;
        listed.briefs[place] = facts.brief;
        listed.audit_heads[place] = facts.audit_json_head;
    }
}

const ListedItems* ItemListCache::relist(const crypto::Vault& vault) {
    const crypto::VaultFile& container = vault.container();
    std::optional<Edited> edited = edited_entries(container);
    // The same entries as last time: nothing to read, nothing changed.
    if (edited && edited->entries.empty()) {
        m_listed_from = container.entries_revision();
        return &m_listed;
    }
    m_kept = {};
    m_offerable.reset();
    // An edit: a few items changed where they stand, nothing else did. The
    // entries are compared once, and nothing of the rest is looked at.
    if (edited) {
        read_again(vault, edited->places, edited->names);
        for (const std::uint32_t entry : edited->entries) {
            m_entry_revisions[entry] = container.entry_revisions()[entry];
            m_highest_revision = std::max(m_highest_revision, m_entry_revisions[entry]);
        }
        std::vector<std::uint32_t> kept_order;
        kept_order.reserve(m_sorted.size());
        for (const std::uint32_t place : m_sorted) {
            if (!std::binary_search(edited->places.begin(), edited->places.end(), place)) {
                kept_order.push_back(place);
            }
        }
        sort_listed(std::move(kept_order), std::move(edited->places), true);
        m_listed_from = container.entries_revision();
        return &m_listed;
    }
    Placing placing = place_entries(container, m_entry_revisions, m_highest_revision,
                                    m_entry_places, m_listed.facts.size());
    ListedItems& listed = m_listed;
    if (placing.in_place) {
        read_again(vault, placing.read_now, placing.read_names);
    } else {
        FactsTable table(placing.from.size());
        lay_out_and_read(vault, placing.read_now, placing.read_names, placing.from, listed.facts,
                         *m_fingerprinter, table);
        listed.facts = std::move(table);  // what left, and what moved away, wiped
        wipe_briefs(listed.briefs);
        listed.briefs.reserve(listed.facts.size());
        listed.audit_heads.clear();
        listed.audit_heads.reserve(listed.facts.size());
        // Of the list's answer: the summaries, a comma after each, the
        // brackets.
        m_list_bytes = 2;
        for (const ItemFacts& facts : listed.facts) {
            m_list_bytes += facts.summary_json.size() + 1;
            listed.briefs.push_back(facts.brief);
            listed.audit_heads.emplace_back(facts.audit_json_head);
        }
    }
    std::optional<std::vector<std::uint32_t>> kept_order =
        carried_order(placing.moved_to, m_sorted);
    m_entry_revisions = container.entry_revisions();
    m_entry_places = std::move(placing.entry_places);
    m_highest_revision = placing.highest_revision;
    // Many items read (the first listing, an import) are sorted whole, on
    // several threads; a few merge into the order of the rest.
    const bool merge =
        kept_order.has_value() && placing.read_now.size() <= kept_order->size() / kFewRead;
    sort_listed(merge ? std::move(*kept_order) : std::vector<std::uint32_t>{},
                std::move(placing.read_now), merge);
    m_listed_from = container.entries_revision();
    return &m_listed;
}

void ItemListCache::sort_listed(std::vector<std::uint32_t> kept_order,
                                std::vector<std::uint32_t> read_now, bool merge) {
    const FactsTable& facts = m_listed.facts;
    // The order of the listing: title_less_ci through the remembered keys,
    // items of one key in entry-list order.
    const auto listed_before = [&facts](std::uint32_t a, std::uint32_t b) {
        const int by_title = facts[a].sort_key.compare(facts[b].sort_key);
        return by_title != 0 ? by_title < 0 : a < b;
    };
    m_sorted.clear();
    m_sorted.reserve(facts.size());
    if (!merge) {
        // Every key is compared many times: copied side by side first, in
        // memory close at hand, rather than looked up in the facts (far
        // apart, their keys farther still) at every comparison.
        std::size_t key_bytes = 0;
        for (const ItemFacts& item : facts) {
            key_bytes += item.sort_key.size();
        }
        std::string keys;
        keys.reserve(key_bytes);
        struct Keyed {
            const char* key;
            std::uint32_t size;
            std::uint32_t place;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(facts.size());
        for (std::size_t place = 0; place < facts.size(); ++place) {
            const std::string& key = facts[place].sort_key;
            keyed.push_back(Keyed{keys.data() + keys.size(), static_cast<std::uint32_t>(key.size()),
                                  static_cast<std::uint32_t>(place)});
            keys += key;
        }
        sort_shared_out(keyed, [](const Keyed& a, const Keyed& b) {
            const int by_title =
                std::string_view(a.key, a.size).compare(std::string_view(b.key, b.size));
            return by_title != 0 ? by_title < 0 : a.place < b.place;
        });
        for (const Keyed& item : keyed) {
            m_sorted.push_back(item.place);
        }
        crypto::secure_wipe(keys);
        return;
    }
    // A change reads few items again: each finds its place among the rest
    // by halving, and the rest move over as they are.
    std::sort(read_now.begin(), read_now.end(), listed_before);
    auto from = kept_order.cbegin();
    for (const std::uint32_t place : read_now) {
        const auto to = std::lower_bound(from, kept_order.cend(), place, listed_before);
        m_sorted.insert(m_sorted.end(), from, to);
        m_sorted.push_back(place);
        from = to;
    }
    m_sorted.insert(m_sorted.end(), from, kept_order.cend());
}

Result<std::shared_ptr<const std::string>, Error> ItemListCache::shared(const crypto::Vault& vault,
                                                                        CachedAnswer which) {
    const auto listed = items(vault);
    if (!listed) {
        return listed.failure();
    }
    Kept& kept = m_kept[static_cast<std::size_t>(which)];
    // The same entries as last time need no new answer.
    if (!kept.written) {
        // Wiped by whichever holder lets go last, also when writing it fails.
        std::shared_ptr<std::string> text = crypto::shared_wiped({});
        Result<void, Error> written = fail(Error());
        switch (which) {
            case CachedAnswer::list:
                written = write_list(*text);
                break;
            case CachedAnswer::audit:
                written = write_audit_answer(m_listed, *text);
                break;
            case CachedAnswer::duplicates:
                written = write_duplicates_answer(m_listed, *text);
                break;
        }
        if (written) {
            kept.text = std::move(text);
        } else {
            kept.failure = written.error();
        }
        kept.written = true;
    }
    if (!kept.text) {
        return fail(kept.failure);
    }
    return kept.text;
}

Result<std::shared_ptr<const OfferableItems>, Error> ItemListCache::offerable(
    const crypto::Vault& vault) {
    const auto listed = items(vault);
    if (!listed) {
        return listed.failure();
    }
    if (!m_offerable) {
        const auto offered = [](const ItemFacts& facts) {
            return facts.brief.readable && !facts.brief.archived && facts.brief.has_password &&
                   !facts.site_key.empty();
        };
        // Sized once, so that no text is left behind in memory let go.
        std::size_t count = 0;
        std::size_t site_bytes = 0;
        std::size_t text_bytes = 0;
        for (const ItemFacts& facts : m_listed.facts) {
            if (offered(facts)) {
                ++count;
                site_bytes += facts.site_key.size();
                text_bytes +=
                    facts.id.size() + facts.title.size() + facts.url.size() + facts.username.size();
            }
        }
        auto made = std::make_shared<OfferableItems>();
        made->reserve(count, site_bytes, text_bytes);
        for (const ItemFacts& facts : m_listed.facts) {
            if (offered(facts)) {
                made->add(facts.site_key, {facts.id, facts.title, facts.url, facts.username});
            }
        }
        m_offerable = std::move(made);
    }
    return m_offerable;
}

Result<void, Error> ItemListCache::write_list(std::string& out) const {
    // Sized once: the answer is the summaries' own texts side by side.
    out.reserve(out.size() + m_list_bytes);
    out += '[';
    for (std::size_t i = 0; i < m_sorted.size(); ++i) {
        // The facts two steps ahead, and the summary of those one step
        // ahead, whose facts the step before brought in: in the order of
        // the titles the walk jumps about the table.
        if (i + 2 * kAhead < m_sorted.size()) {
            __builtin_prefetch(&m_listed.facts[m_sorted[i + 2 * kAhead]].summary_json);
        }
        if (i + kAhead < m_sorted.size()) {
            __builtin_prefetch(m_listed.facts[m_sorted[i + kAhead]].summary_json.data());
        }
        if (i != 0) {
            out += ',';
        }
        out += m_listed.facts[m_sorted[i]].summary_json;
    }
    out += ']';
    return {};
}

ItemListCache& list_cache(Session::Held& held) {
    std::unique_ptr<SessionCache>& cache = held.cache();
    if (!cache) {
        cache = std::make_unique<ItemListCache>();
    }
    // Nothing but this function fills the session's cache.
    return static_cast<ItemListCache&>(*cache);
}

Result<const ListedItems*, Error> remembered_items(Session::Held& held) {
    if (!held.vault()) {
        held.clear_cache();
        return fail(ErrorKind::Locked);
    }
    return list_cache(held).items(*held.vault());
}

}  // namespace qv::vault
