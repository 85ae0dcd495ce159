/*
 * Builds the JSON array of all live items, sorted by lower-cased title, and keeps each item's
 * summary between listings. write_list calls refresh, which carries over the summaries whose
 * revision is still in the vault and reads only the other items. The sort order is kept as well
 * and reused while the list of revisions stays the same. Dropped summaries are overwritten before
 * their memory is freed, because they hold decrypted text.
 */
#include "vault/item_list.hpp"

#include "records/results.hpp"
#include "vault/entries.hpp"
#include "vault/item_walk.hpp"
#include "vault/texts.hpp"
#include "vault/unicode.hpp"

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
}

Result<void, std::string> ItemListCache::refresh(const crypto::Vault& vault) {
    const crypto::VaultFile& container = vault.container();
    const std::vector<std::string_view> names = live_item_names(container);
    std::vector<std::uint64_t> revisions;
    revisions.reserve(names.size());
    std::unordered_map<std::uint64_t, Summary> current;
    current.reserve(names.size());
    std::optional<crypto::EntryReader> reader;
    for (const std::string_view name : names) {
        // Every live name has a first live entry.
        const std::uint64_t revision = *container.revision_of(name);
        revisions.push_back(revision);
        if (current.contains(revision)) {
            continue;  // a name stored twice lists the first entry twice
        }
        // Moves the map node itself, so the summary's text is not copied and no second copy is
        // left to wipe.
        if (auto known = m_by_revision.extract(revision)) {
            current.insert(std::move(known));
            continue;
        }
        // Made at the first item that has to be read; a listing with nothing new never creates a
        // reader.
        if (!reader) {
            reader.emplace(vault);
        }
        auto record = read_item(*reader, name);
        if (!record) {
            // Wipes the summaries already moved into `current` too, so the next listing has to
            // read those items again.
            wipe_all(current);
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
    return {};
}

Result<void, std::string> ItemListCache::write_list(const crypto::Vault& vault,
                                                    std::string& out) {
    // Taken out before refresh replaces them. If refresh fails, m_revisions stays empty, so the
    // next listing that has items sorts afresh, and `out` has not been touched.
    std::vector<std::uint64_t> previous = std::move(m_revisions);
    std::vector<std::uint32_t> previous_order = std::move(m_sorted);
    if (auto refreshed = refresh(vault); !refreshed) {
        return refreshed;
    }
    std::vector<const Summary*> listed;
    listed.reserve(m_revisions.size());
    // Two brackets, then each text and a comma. Summaries of 10 and 20 bytes reserve 2 + 11 + 21 =
    // 34, one more than the 33 written.
    std::size_t size = 2;
    for (const std::uint64_t revision : m_revisions) {
        const Summary& summary = m_by_revision.at(revision);
        listed.push_back(&summary);
        size += summary.json.size() + 1;
    }
    // Equal revisions in equal order mean the same titles in the same places. If 7, 9, 12 becomes
    // 7, 13, 12, the keys are sorted again.
    if (m_revisions == previous) {
        m_sorted = std::move(previous_order);
    } else {
        std::vector<std::string_view> keys;
        keys.reserve(listed.size());
        for (const Summary* summary : listed) {
            keys.emplace_back(summary->sort_key);
        }
        m_sorted = stable_order(keys);
    }
    // Sized once: the answer is the summaries' own texts side by side.
    out.reserve(out.size() + size);
    out += '[';
    for (std::size_t i = 0; i < m_sorted.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        // m_sorted holds positions in `listed`, not revisions, so it fits only the list of
        // revisions it was made for.
        out += listed[m_sorted[i]]->json;
    }
    out += ']';
    return {};
}

}  // namespace qv::vault
