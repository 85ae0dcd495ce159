#include "vault/items/item_list.hpp"

#include "records/results.hpp"
#include "vault/core/steps.hpp"
#include "vault/core/texts.hpp"
#include "vault/core/unicode.hpp"

#include <quorvane/crypto/secret.hpp>

namespace qv::vault {

namespace {

void wipe(std::string& text) noexcept {
    crypto::secure_wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
}

template <class Summaries>
void wipe_all(Summaries& summaries) noexcept {
    for (auto& [revision, summary] : summaries) {
        wipe(summary.json);
        wipe(summary.sort_key);
    }
    summaries.clear();
}

}  // namespace

void ItemListCache::clear() noexcept {
    wipe_all(m_by_revision);
    m_revisions.clear();
    m_sorted.clear();
    m_listed.clear();
}

Result<void, std::string> ItemListCache::refresh(const crypto::Vault& vault,
                                                 const std::vector<std::string_view>& names,
                                                 std::vector<std::uint64_t> revisions) {
    std::unordered_map<std::uint64_t, Summary> current;
    current.reserve(names.size());
    std::optional<crypto::EntryReader> reader;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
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
        auto record = read_item(*reader, name);
        if (!record) {
            // Some of what was remembered went into `current`: start afresh
            // next time.
            wipe_all(current);
            clear();
            return fail(std::string(record.error() == ItemReadFailure::Unreadable
                                        ? texts::kCouldNotReadAnItem
                                        : texts::kAnItemIsCorrupted));
        }
        Summary summary;
        summary.sort_key = to_lower_full(record->title);
        records::write_item_summary(summary_of(name, *record), summary.json);
        current.emplace(revision, std::move(summary));
    }
    // What is left was changed or removed since the last listing.
    clear();
    m_by_revision = std::move(current);
    m_revisions = std::move(revisions);
    m_listed.reserve(m_revisions.size());
    for (const std::uint64_t revision : m_revisions) {
        m_listed.push_back(&m_by_revision.at(revision));
    }
    return {};
}

Result<void, std::string> ItemListCache::write_list(const crypto::Vault& vault,
                                                    std::string& out) {
    const crypto::VaultFile& container = vault.container();
    const std::vector<std::string_view> names = live_item_names(container);
    std::vector<std::uint64_t> revisions;
    revisions.reserve(names.size());
    for (const std::string_view name : names) {
        // Every live name has a first live entry.
        revisions.push_back(*container.revision_of(name));
    }
    // The same entries in the same order as last time: nothing to read and
    // nothing to sort.
    if (revisions != m_revisions || m_listed.size() != m_revisions.size()) {
        if (auto refreshed = refresh(vault, names, std::move(revisions)); !refreshed) {
            return refreshed;
        }
        std::vector<std::string_view> keys;
        keys.reserve(m_listed.size());
        for (const Summary* summary : m_listed) {
            keys.emplace_back(summary->sort_key);
        }
        m_sorted = stable_order(keys);
    }
    std::size_t size = 2;
    for (const Summary* summary : m_listed) {
        size += summary->json.size() + 1;
    }
    // Sized once: the answer is the summaries' own texts side by side.
    out.reserve(out.size() + size);
    out += '[';
    for (std::size_t i = 0; i < m_sorted.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        out += m_listed[m_sorted[i]]->json;
    }
    out += ']';
    return {};
}

}  // namespace qv::vault
