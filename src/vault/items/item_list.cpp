#include "vault/items/item_list.hpp"

#include "records/json_writer.hpp"
#include "records/results.hpp"
#include "vault/core/steps.hpp"
#include "vault/core/texts.hpp"
#include "vault/core/unicode.hpp"
#include "vault/items/audit.hpp"
#include "vault/items/duplicates_key.hpp"

#include <quorvane/crypto/secret.hpp>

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

}  // namespace

void ItemListCache::forget_items() noexcept {
    m_listed_from.reset();
    wipe_all(m_by_revision);
    m_revisions.clear();
    m_listed.clear();
    m_sorted_stale = true;
    m_list_text.reset();
    m_list_failure = {};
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
    const std::vector<std::string_view> names = live_item_names(container);
    std::vector<std::uint64_t> revisions;
    revisions.reserve(names.size());
    for (const std::string_view name : names) {
        // Every live name has a first live entry.
        revisions.push_back(*container.revision_of(name));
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
    std::optional<crypto::EntryReader> reader;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint64_t revision = revisions[i];
        if (current.contains(revision)) {
            continue;  // a name stored twice lists the first entry twice
        }
        if (auto known = m_by_revision.extract(revision)) {
            current.insert(std::move(known));
            continue;
        }
        if (!reader) {
            reader.emplace(vault);
        }
        current.emplace(revision, facts_of(*reader, names[i], *m_fingerprinter));
    }
    // What is left was changed or removed since the last call.
    forget_items();
    m_by_revision = std::move(current);
    m_revisions = std::move(revisions);
    m_listed.reserve(m_revisions.size());
    for (const std::uint64_t revision : m_revisions) {
        m_listed.push_back(&m_by_revision.at(revision));
    }
    m_listed_from = container.entries_revision();
    return &m_listed;
}

Result<std::shared_ptr<const std::string>, std::string> ItemListCache::shared_list(
    const crypto::Vault& vault) {
    const auto listed = items(vault);
    if (!listed) {
        return listed.failure();
    }
    // The same entries as last time need neither a new sort nor a new text.
    if (m_sorted_stale) {
        build_list_text();
        m_sorted_stale = false;
    }
    if (!m_list_failure.empty()) {
        return fail(std::string(m_list_failure));
    }
    return m_list_text;
}

void ItemListCache::build_list_text() {
    m_list_text.reset();
    m_list_failure = {};
    std::size_t size = 2;
    for (const ItemFacts* facts : m_listed) {
        if (!facts->failure.empty()) {
            m_list_failure = facts->failure;
            return;
        }
        size += facts->summary_json.size() + 1;
    }
    std::vector<std::string_view> keys;
    keys.reserve(m_listed.size());
    for (const ItemFacts* facts : m_listed) {
        keys.emplace_back(facts->sort_key);
    }
    const std::vector<std::uint32_t> sorted = stable_order(keys);
    // Wiped by whichever holder lets go last, also when writing it fails.
    std::shared_ptr<std::string> text(new std::string, [](std::string* dropped) noexcept {
        wipe(*dropped);
        delete dropped;
    });
    // Sized once: the answer is the summaries' own texts side by side.
    text->reserve(size);
    *text += '[';
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i != 0) {
            *text += ',';
        }
        *text += m_listed[sorted[i]]->summary_json;
    }
    *text += ']';
    m_list_text = std::move(text);
}

}  // namespace qv::vault
