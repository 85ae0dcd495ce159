#include "vault/items/item_list.hpp"

#include "records/json_writer.hpp"
#include "records/results.hpp"
#include "vault/core/steps.hpp"
#include "vault/core/texts.hpp"
#include "vault/core/unicode.hpp"
#include "vault/items/audit.hpp"
#include "vault/items/duplicates_key.hpp"
#include "vault/items/kept_answers.hpp"

#include <quorvane/crypto/secret.hpp>

#include <algorithm>
#include <iterator>

namespace qv::vault {

namespace {

void wipe(std::string& text) noexcept {
    crypto::secure_wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
}

void wipe(ItemFacts& facts) noexcept {
    for (std::string* text : {&facts.id, &facts.summary_json, &facts.sort_key, &facts.title,
                              &facts.username, &facts.url, &facts.site, &facts.duplicate_json,
                              &facts.audit_json_head}) {
        wipe(*text);
    }
    crypto::secure_wipe(facts.password_fingerprint);
    facts.weak_password = false;
    facts.password_length = 0;
}

void wipe_all(std::unordered_map<std::uint64_t, ItemFacts>& by_revision) noexcept {
    for (auto& [revision, facts] : by_revision) {
        wipe(facts);
    }
    by_revision.clear();
}

// Everything the callers of the cache need of the item, read once.
ItemFacts facts_of(crypto::EntryReader& reader, std::string_view name,
                   const crypto::Fingerprinter& fingerprinter) {
    ItemFacts facts;
    facts.id = std::string(name);
    auto record = read_item(reader, name);
    if (!record) {
        facts.failure = record.error() == ItemReadFailure::Unreadable ? texts::kCouldNotReadAnItem
                                                                      : texts::kAnItemIsCorrupted;
        return facts;
    }
    std::string& password = record->password;
    facts.has_password = !password.empty();
    facts.weak_password = password_score(password) < 3;
    facts.password_length = scalar_count(password);
    facts.password_fingerprint = fingerprinter.of(crypto::as_bytes(password));
    wipe(password);

    facts.kind = record->kind;
    facts.archived = record->archived;
    facts.updated_at = record->updated_at;
    facts.title = record->title;
    facts.username = record->username;
    facts.url = record->url;
    facts.site = domain_key(record->url);
    facts.site_hash = std::hash<std::string>{}(facts.site);
    if (facts.kind == records::ItemKind::login && !facts.site.empty()) {
        records::write_duplicate_entry(
            records::DuplicateEntry{facts.id, facts.title, facts.username, facts.url,
                                    facts.updated_at, facts.password_length},
            facts.duplicate_json);
    }
    if (facts.has_password) {
        facts.audit_json_head = R"({"id":)";
        records::append_json_string(facts.audit_json_head, facts.id);
        facts.audit_json_head += R"(,"title":)";
        records::append_json_string(facts.audit_json_head, facts.title);
    }
    facts.sort_key = to_lower_full(record->title);
    records::write_item_summary(summary_of(name, *record), facts.summary_json);
    return facts;
}

// The order of the listing: title_less_ci through the remembered keys,
// items of one key in entry-list order.
bool listed_before(const ItemFacts* a, const ItemFacts* b) noexcept {
    const int by_title = a->sort_key.compare(b->sort_key);
    return by_title != 0 ? by_title < 0 : a->listed_at < b->listed_at;
}

}  // namespace

void ItemListCache::forget_items() noexcept {
    m_listed_from.reset();
    wipe_all(m_by_revision);
    m_revisions.clear();
    m_listed.clear();
    m_sorted.clear();
    m_sorted_whole = false;
    m_first_failure = {};
    m_kept = {};
}

void ItemListCache::clear() noexcept {
    forget_items();
    m_fingerprinter.reset();  // its key is wiped
}

Result<const std::vector<const ItemFacts*>*, std::string> ItemListCache::items(
    const crypto::Vault& vault) {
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
    if (revisions == m_revisions && m_listed.size() == m_revisions.size()) {
        m_listed_from = container.entries_revision();
        return &m_listed;
    }
    if (!m_fingerprinter) {
        auto made = crypto::Fingerprinter::create();
        if (!made) {
            return fail(std::string(texts::kCouldNotReadAnItem));
        }
        m_fingerprinter.emplace(std::move(made).value());
    }
    std::unordered_map<std::uint64_t, ItemFacts> current;
    current.reserve(names.size());
    std::vector<const ItemFacts*> read_again;
    bool repeats = false;
    std::optional<crypto::EntryReader> reader;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint64_t revision = revisions[i];
        if (current.contains(revision)) {
            repeats = true;  // a name stored twice lists the first entry twice
            continue;
        }
        if (auto known = m_by_revision.extract(revision)) {
            current.insert(std::move(known));
            continue;
        }
        if (!reader) {
            reader.emplace(vault);
        }
        const auto made = current.emplace(revision, facts_of(*reader, names[i], *m_fingerprinter));
        read_again.push_back(&made.first->second);
    }
    // What is left was changed or removed since the last call; the last
    // listing's order is kept without it.
    for (auto& [revision, facts] : m_by_revision) {
        facts.dropped = true;
    }
    const bool merge = m_sorted_whole && !repeats;
    std::vector<const ItemFacts*> kept_order;
    if (merge) {
        kept_order.reserve(m_sorted.size());
        std::copy_if(m_sorted.begin(), m_sorted.end(), std::back_inserter(kept_order),
                     [](const ItemFacts* facts) { return !facts->dropped; });
    }
    forget_items();
    m_by_revision = std::move(current);
    m_revisions = std::move(revisions);
    m_listed.reserve(m_revisions.size());
    // The items kept from the last call may merge into their old order only
    // while they stand in the entry list in the order they stood in before
    // (a merge of another copy may reorder them).
    bool same_order = true;
    std::uint32_t last_place = 0;
    bool any_kept = false;
    for (const std::uint64_t revision : m_revisions) {
        ItemFacts& facts = m_by_revision.at(revision);
        if (facts.listed_at != ItemFacts::kUnlisted) {
            same_order = same_order && (!any_kept || facts.listed_at > last_place);
            last_place = facts.listed_at;
            any_kept = true;
        }
        facts.listed_at = static_cast<std::uint32_t>(m_listed.size());
        if (m_first_failure.empty()) {
            m_first_failure = facts.failure;
        }
        m_listed.push_back(&facts);
    }
    sort_listed(std::move(kept_order), std::move(read_again), merge && same_order);
    m_sorted_whole = !repeats;
    m_listed_from = container.entries_revision();
    return &m_listed;
}

void ItemListCache::sort_listed(std::vector<const ItemFacts*> kept_order,
                                std::vector<const ItemFacts*> read_again, bool merge) {
    m_sorted.clear();
    m_sorted.reserve(m_listed.size());
    if (!merge) {
        m_sorted = m_listed;
        std::stable_sort(
            m_sorted.begin(), m_sorted.end(),
            [](const ItemFacts* a, const ItemFacts* b) { return a->sort_key < b->sort_key; });
        return;
    }
    // A change reads few items again: each finds its place among the rest
    // by halving, and the rest move over as they are.
    std::sort(read_again.begin(), read_again.end(), listed_before);
    auto from = kept_order.cbegin();
    for (const ItemFacts* facts : read_again) {
        const auto to = std::lower_bound(from, kept_order.cend(), facts, listed_before);
        m_sorted.insert(m_sorted.end(), from, to);
        m_sorted.push_back(facts);
        from = to;
    }
    m_sorted.insert(m_sorted.end(), from, kept_order.cend());
}

Result<std::shared_ptr<const std::string>, std::string> ItemListCache::shared(
    const crypto::Vault& vault, KeptAnswer which) {
    const auto listed = items(vault);
    if (!listed) {
        return listed.failure();
    }
    Kept& kept = m_kept[static_cast<std::size_t>(which)];
    // The same entries as last time need no new answer.
    if (!kept.written) {
        kept.text.reset();
        kept.failure = {};
        // Wiped by whichever holder lets go last, also when writing it fails.
        std::shared_ptr<std::string> text(new std::string, [](std::string* dropped) noexcept {
            wipe(*dropped);
            delete dropped;
        });
        Result<void, std::string_view> written = fail(std::string_view());
        switch (which) {
            case KeptAnswer::list:
                written = write_list(*text);
                break;
            case KeptAnswer::audit:
                written = write_audit_answer(m_listed, *text);
                break;
            case KeptAnswer::duplicates:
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
        return fail(std::string(kept.failure));
    }
    return kept.text;
}

Result<void, std::string_view> ItemListCache::write_list(std::string& out) const {
    if (!m_first_failure.empty()) {
        return fail(m_first_failure);
    }
    std::size_t size = 2;
    for (const ItemFacts* facts : m_sorted) {
        size += facts->summary_json.size() + 1;
    }
    // Sized once: the answer is the summaries' own texts side by side.
    out.reserve(out.size() + size);
    out += '[';
    for (std::size_t i = 0; i < m_sorted.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        out += m_sorted[i]->summary_json;
    }
    out += ']';
    return {};
}

}  // namespace qv::vault
