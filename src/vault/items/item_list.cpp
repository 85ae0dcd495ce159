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
#include <numeric>
#include <thread>

namespace qv::vault {

namespace {

void wipe(ItemFacts& facts) noexcept {
    for (std::string* text : {&facts.id, &facts.summary_json, &facts.sort_key, &facts.title,
                              &facts.username, &facts.url, &facts.site, &facts.site_key,
                              &facts.duplicate_json, &facts.audit_json_head}) {
        crypto::secure_wipe(*text);
    }
    crypto::secure_wipe(facts.brief.password_fingerprint);
    facts.brief.weak_password = false;
    facts.password_length = 0;
}

// The briefs hold the fingerprints.
void wipe_briefs(std::vector<ItemBrief>& briefs) noexcept {
    crypto::secure_wipe(
        {reinterpret_cast<std::uint8_t*>(briefs.data()), briefs.size() * sizeof(ItemBrief)});
    briefs.clear();
}

void wipe_all(std::unordered_map<std::uint64_t, ItemFacts>& by_revision) noexcept {
    for (auto& [revision, facts] : by_revision) {
        wipe(facts);
    }
    by_revision.clear();
}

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
    if (brief.kind == records::ItemKind::login && brief.has_site) {
        records::write_duplicate_entry(
            records::DuplicateEntry{facts.id, facts.title, facts.username, facts.url,
                                    brief.updated_at, facts.password_length},
            facts.duplicate_json);
    }
    if (brief.has_password) {
        facts.audit_json_head = R"({"id":)";
        records::append_json_string(facts.audit_json_head, facts.id);
        facts.audit_json_head += R"(,"title":)";
        records::append_json_string(facts.audit_json_head, facts.title);
    }
    facts.sort_key = to_lower_full(record->title);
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

// Reads the facts of the entries of those names and revisions into `into`,
// filed under their revisions and marked as seen in `pass`. Decrypting and
// reading every item is what the first listing after an unlock costs, and
// each item is read on its own: they are shared out in blocks among up to
// kMostReaders threads, each with a reader of its own and a map of its own,
// whose entries (made, and their memory first touched, on that thread) are
// moved over whole when all are done. The vault is only read meanwhile. The
// first exception a reader meets is thrown here once every thread is done,
// and nothing read is kept then.
void read_all_facts(const crypto::Vault& vault, const std::vector<std::string_view>& names,
                    const std::vector<std::uint64_t>& revisions,
                    const crypto::Fingerprinter& fingerprinter, std::uint64_t pass,
                    std::unordered_map<std::uint64_t, ItemFacts>& into) {
    const std::size_t blocks = (names.size() + kBlockItems - 1) / kBlockItems;
    if (blocks == 0) {
        return;
    }
    const std::size_t threads = threads_for(blocks);
    std::vector<std::unordered_map<std::uint64_t, ItemFacts>> read(threads);
    // Made on the thread that uses it, at its first block.
    std::vector<std::optional<crypto::EntryReader>> readers(threads);
    std::atomic<bool> stop{false};
    std::mutex failed_mutex;
    std::exception_ptr failed;
    share_out(blocks, threads, [&](std::size_t thread, std::size_t block) noexcept {
        if (stop) {
            return;  // another reader failed: the rest is not read
        }
        try {
            std::optional<crypto::EntryReader>& reader = readers[thread];
            if (!reader) {
                reader.emplace(vault);
            }
            std::unordered_map<std::uint64_t, ItemFacts>& mine = read[thread];
            const std::size_t end = std::min(names.size(), (block + 1) * kBlockItems);
            for (std::size_t i = block * kBlockItems; i < end; ++i) {
                // A name stored twice is read once by each thread that
                // meets it; only one of them is kept.
                const auto [at, made] = mine.try_emplace(revisions[i]);
                if (made) {
                    at->second.seen_in = pass;
                    read_facts(*reader, names[i], fingerprinter, at->second);
                }
            }
        } catch (...) {
            stop = true;
            const std::lock_guard lock(failed_mutex);
            if (!failed) {
                failed = std::current_exception();
            }
        }
    });
    readers.clear();  // their last plaintexts are wiped
    try {
        if (failed) {
            std::rethrow_exception(failed);
        }
        for (auto& mine : read) {
            into.merge(mine);
            wipe_all(mine);  // what another thread read too
        }
    } catch (...) {
        for (auto& mine : read) {
            wipe_all(mine);
        }
        throw;
    }
}

// How many items ahead a walk over the facts in some order asks for the
// next ones from memory: at a hundred thousand items the facts lie far
// apart, beyond the caches, and a walk that waited on each in turn would
// spend most of its time waiting.
constexpr std::size_t kAhead = 8;

// A whole sort is shared out in runs of at least this many items.
constexpr std::size_t kLeastSortedRun = 1024;

// Sorts `places` by `before`, a strict total order that does not throw: in
// runs, one per thread, each sorted on its own thread, then merged in pairs,
// the pairs of a round each on a thread of its own. The first listing after
// an unlock sorts every item, and one thread comparing a hundred thousand
// keys scattered through memory waits on it more than it compares.
template <class Before>
void sort_shared_out(std::vector<std::uint32_t>& places, const Before& before) {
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
    const auto at = [](std::vector<std::uint32_t>& v, std::size_t i) {
        return v.begin() + static_cast<std::ptrdiff_t>(i);
    };
    share_out(runs, runs, [&](std::size_t, std::size_t r) noexcept {
        std::sort(at(places, bounds[r]), at(places, bounds[r + 1]), before);
    });
    std::vector<std::uint32_t> merged(places.size());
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

// The facts of each place of a listing of those names and revisions: an
// item known from the last call is found where it is, the others are read,
// all at once, and filed under their revisions. The last listing (its
// revisions and facts, side by side) is walked along with the entries, as
// an edit leaves most of them in the order they stood in: an item found at
// the next place of that walk needs no look in the map, whose entries lie
// far apart in memory. The map answers the rest, and a hit there takes the
// walk on from where that item stood.
std::vector<ItemFacts*> facts_at_places(const crypto::Vault& vault,
                                        const std::vector<std::string_view>& names,
                                        const std::vector<std::uint64_t>& revisions,
                                        const crypto::Fingerprinter& fingerprinter,
                                        std::uint64_t pass,
                                        std::unordered_map<std::uint64_t, ItemFacts>& by_revision,
                                        const std::vector<std::uint64_t>& last_revisions,
                                        const std::vector<const ItemFacts*>& last_facts) {
    std::vector<std::string_view> unknown_names;
    std::vector<std::uint64_t> unknown_revisions;
    std::vector<ItemFacts*> at_place(names.size());
    // Side by side only when they are of one length; otherwise the map alone.
    const std::size_t last_count =
        last_revisions.size() == last_facts.size() ? last_revisions.size() : 0;
    std::size_t next = 0;  // the place of the last listing the walk is at
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (next < last_count && last_revisions[next] == revisions[i]) {
            // The cache owns the facts; the listing only shows them as const.
            at_place[i] = const_cast<ItemFacts*>(last_facts[next]);
            ++next;
        } else if (const auto known = by_revision.find(revisions[i]); known != by_revision.end()) {
            at_place[i] = &known->second;
            if (known->second.listed_at < last_count &&
                last_revisions[known->second.listed_at] == revisions[i]) {
                next = known->second.listed_at + std::size_t{1};
            }
        } else {
            unknown_names.push_back(names[i]);
            unknown_revisions.push_back(revisions[i]);
        }
    }
    read_all_facts(vault, unknown_names, unknown_revisions, fingerprinter, pass, by_revision);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (at_place[i] == nullptr) {
            at_place[i] = &by_revision.find(revisions[i])->second;
        }
    }
    return at_place;
}

// A listing in entry-list order, and how it stands to the last one.
struct Relisting {
    ListedItems listed;
    // Of the list's answer: the summaries, a comma after each, the brackets.
    std::size_t list_bytes = 2;
    // Where each place of the last listing went in this one; kUnlisted
    // where the item was changed or removed since.
    std::vector<std::uint32_t> moved_to;
    // The places of the items read in this pass.
    std::vector<std::uint32_t> read_now;
    // Whether a name is listed twice (its first entry both times).
    bool repeats = false;
};

// Lists the facts of each place in order, and marks each as listed there
// in `pass`. `last_count` is the size of the last listing.
Relisting list_places(const std::vector<ItemFacts*>& at_place, std::size_t last_count,
                      std::uint64_t pass) {
    Relisting now;
    now.listed.facts.reserve(at_place.size());
    now.listed.briefs.reserve(at_place.size());
    now.listed.audit_heads.reserve(at_place.size());
    now.moved_to.assign(last_count, ItemFacts::kUnlisted);
    for (std::size_t i = 0; i < at_place.size(); ++i) {
        const auto place = static_cast<std::uint32_t>(i);
        if (i + kAhead < at_place.size()) {
            __builtin_prefetch(at_place[i + kAhead]);
        }
        ItemFacts* const facts = at_place[i];
        if (facts->seen_in != pass) {
            if (facts->listed_at < now.moved_to.size()) {
                now.moved_to[facts->listed_at] = place;
            }
        } else if (facts->listed_at == ItemFacts::kUnlisted) {
            now.read_now.push_back(place);
        } else {
            now.repeats = true;
        }
        facts->seen_in = pass;
        facts->listed_at = place;
        now.list_bytes += facts->summary_json.size() + 1;
        now.listed.facts.push_back(facts);
        now.listed.briefs.push_back(facts->brief);
        now.listed.audit_heads.emplace_back(facts->audit_json_head);
    }
    return now;
}

// Forgets, wiped, the facts of what the last listing (of those revisions)
// held and this pass did not list: the places nothing moved to.
void drop_what_left(const std::vector<std::uint32_t>& moved_to,
                    const std::vector<std::uint64_t>& last_revisions, std::uint64_t pass,
                    std::unordered_map<std::uint64_t, ItemFacts>& by_revision) {
    for (std::size_t old = 0; old < moved_to.size(); ++old) {
        if (moved_to[old] != ItemFacts::kUnlisted) {
            continue;
        }
        const auto gone = by_revision.find(last_revisions[old]);
        if (gone != by_revision.end() && gone->second.seen_in != pass) {
            wipe(gone->second);
            by_revision.erase(gone);
        }
    }
}

// The last listing's sorted order, without what left, in the places of the
// new listing; nothing when it cannot serve: `mergeable` is false (the last
// order was not whole, or a name now stands twice), or the items kept
// from it no longer stand in the entry list in the order they stood in
// before (a merge of another copy may reorder them).
std::optional<std::vector<std::uint32_t>> carried_order(
    const std::vector<std::uint32_t>& moved_to, const std::vector<std::uint32_t>& last_sorted,
    bool mergeable) {
    if (!mergeable) {
        return std::nullopt;
    }
    for (std::size_t old = 0, last = 0; old < moved_to.size(); ++old) {
        if (moved_to[old] == ItemFacts::kUnlisted) {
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
        if (moved_to[old] != ItemFacts::kUnlisted) {
            kept_order.push_back(moved_to[old]);
        }
    }
    return kept_order;
}

}  // namespace

void ItemListCache::forget_items() noexcept {
    m_listed_from.reset();
    wipe_all(m_by_revision);
    m_revisions.clear();
    m_listed.facts.clear();
    wipe_briefs(m_listed.briefs);
    m_listed.audit_heads.clear();
    m_sorted.clear();
    m_sorted_whole = false;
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
    std::vector<std::string_view> names;
    std::vector<std::uint64_t> revisions;
    const std::vector<crypto::VaultFile::NamedRevision> live = container.live_revisions();
    names.reserve(live.size());
    revisions.reserve(live.size());
    for (const auto& [name, revision] : live) {
        if (is_item_name(name)) {
            names.push_back(name);
            revisions.push_back(revision);
        }
    }
    // The same entries in the same order as last time: nothing to read.
    if (revisions == m_revisions && m_listed.facts.size() == m_revisions.size()) {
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
        return relist(vault, names, std::move(revisions));
    } catch (...) {
        // Half a pass would leave items the last listing does not know of.
        forget_items();
        throw;
    }
}

const ListedItems* ItemListCache::relist(const crypto::Vault& vault,
                                         const std::vector<std::string_view>& names,
                                         std::vector<std::uint64_t> revisions) {
    ++m_pass;
    // Grown when it must be, never rehashed for nothing.
    if (static_cast<double>(m_by_revision.bucket_count()) * m_by_revision.max_load_factor() <
        static_cast<double>(names.size())) {
        m_by_revision.reserve(names.size());
    }
    const std::vector<ItemFacts*> at_place =
        facts_at_places(vault, names, revisions, *m_fingerprinter, m_pass, m_by_revision,
                        m_revisions, m_listed.facts);
    Relisting now = list_places(at_place, m_listed.facts.size(), m_pass);
    drop_what_left(now.moved_to, m_revisions, m_pass, m_by_revision);
    std::optional<std::vector<std::uint32_t>> kept_order =
        carried_order(now.moved_to, m_sorted, m_sorted_whole && !now.repeats);

    wipe_briefs(m_listed.briefs);
    m_kept = {};
    m_offerable.reset();
    m_revisions = std::move(revisions);
    m_listed = std::move(now.listed);
    m_list_bytes = now.list_bytes;
    const bool merge = kept_order.has_value();
    sort_listed(merge ? std::move(*kept_order) : std::vector<std::uint32_t>{},
                std::move(now.read_now), merge);
    m_sorted_whole = !now.repeats;
    m_listed_from = vault.container().entries_revision();
    return &m_listed;
}

void ItemListCache::sort_listed(std::vector<std::uint32_t> kept_order,
                                std::vector<std::uint32_t> read_now, bool merge) {
    const std::vector<const ItemFacts*>& facts = m_listed.facts;
    // The order of the listing: title_less_ci through the remembered keys,
    // items of one key in entry-list order.
    const auto listed_before = [&facts](std::uint32_t a, std::uint32_t b) {
        const int by_title = facts[a]->sort_key.compare(facts[b]->sort_key);
        return by_title != 0 ? by_title < 0 : a < b;
    };
    m_sorted.clear();
    m_sorted.reserve(facts.size());
    if (!merge) {
        m_sorted.resize(facts.size());
        std::iota(m_sorted.begin(), m_sorted.end(), 0u);
        sort_shared_out(m_sorted, listed_before);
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
        for (const ItemFacts* facts : m_listed.facts) {
            if (offered(*facts)) {
                ++count;
                site_bytes += facts->site_key.size();
                text_bytes += facts->id.size() + facts->title.size() + facts->url.size() +
                              facts->username.size();
            }
        }
        auto made = std::make_shared<OfferableItems>();
        made->reserve(count, site_bytes, text_bytes);
        for (const ItemFacts* facts : m_listed.facts) {
            if (offered(*facts)) {
                made->add(facts->site_key, {facts->id, facts->title, facts->url, facts->username});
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
        // ahead, whose facts the step before brought in.
        if (i + 2 * kAhead < m_sorted.size()) {
            __builtin_prefetch(m_listed.facts[m_sorted[i + 2 * kAhead]]);
        }
        if (i + kAhead < m_sorted.size()) {
            __builtin_prefetch(m_listed.facts[m_sorted[i + kAhead]]->summary_json.data());
        }
        if (i != 0) {
            out += ',';
        }
        out += m_listed.facts[m_sorted[i]]->summary_json;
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
