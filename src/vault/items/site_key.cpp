/*
 * Turns item addresses and page domains into site keys, and packs the keys and texts of offerable
 * items into two flat strings. An OfferableItems is filled through add; matching then scans the
 * keys for places, and offer turns a place back into texts. Both lists of ends grow by one entry
 * per add, so one index serves both.
 */
#include "vault/items/site_key.hpp"

#include "vault/base/steps.hpp"
#include "vault/base/unicode.hpp"

#include <quorvane/crypto/secret.hpp>

#include <algorithm>

namespace qv::vault {

namespace {

// "www." is cut before lower-casing, and only in lower case.
std::string host_key(std::string_view text) {
    while (text.starts_with("www.")) {
        text.remove_prefix(4);
    }
    return to_lower_full(text);
}

// Whether `longer` is a subdomain of `shorter`. The dot is looked at before
// the texts are compared: a match passes over every item of the vault.
bool ends_with_label(std::string_view longer, std::string_view shorter) noexcept {
    // The size test comes first because the unsigned subtraction would wrap otherwise.
    // "mail.example.com" against "example.com" looks at index 16 - 11 - 1 = 4, a dot;
    // "myexample.com" has a "y" at index 1 and is refused.
    return longer.size() > shorter.size() && longer[longer.size() - shorter.size() - 1] == '.' &&
           longer.ends_with(shorter);
}

// Appends, and when the text must move to more room, wipes where it was.
void append_wiping(std::string& to, std::string_view text) {
    if (to.size() + text.size() > to.capacity()) {
        std::string larger;
        // At least doubling keeps moves rare: 10 bytes in a capacity of 15 with 8 more to come ask
        // for max(30, 18) = 30.
        larger.reserve(std::max(to.capacity() * 2, to.size() + text.size()));
        larger = to;
        crypto::secure_wipe(to);
        to = std::move(larger);
    }
    to += text;
}

}  // namespace

std::string url_site_key(std::string_view url) {
    std::string_view host = url;
    if (const auto scheme = host.find("://"); scheme != std::string_view::npos) {
        host.remove_prefix(scheme + 3);
    }
    host = host.substr(0, host.find('/'));
    if (const auto at = host.rfind('@'); at != std::string_view::npos) {
        host.remove_prefix(at + 1);
    }
    return host_key(host.substr(0, host.find(':')));
}

std::string domain_site_key(std::string_view domain) {
    return host_key(domain);
}

bool site_keys_match(std::string_view item_key, std::string_view domain_key) noexcept {
    if (item_key.empty()) {
        return false;
    }
    return item_key == domain_key || ends_with_label(item_key, domain_key) ||
           ends_with_label(domain_key, item_key);
}

OfferableItems::~OfferableItems() {
    crypto::secure_wipe(m_sites);
    crypto::secure_wipe(m_texts);
}

std::shared_ptr<const OfferableItems> OfferableItems::of(const crypto::Vault& vault) {
    auto offerable = std::make_shared<OfferableItems>();
    (void)for_each_live_item(
        vault, OnUnreadable::Skip, [&](std::string_view id, records::ItemRecord&& record) {
            std::string key = url_site_key(record.url);
            if (!record.archived && !record.password.empty() && !key.empty()) {
                offerable->add(key, {id, record.title, record.url, record.username});
            }
            crypto::secure_wipe(record.password);
            crypto::secure_wipe(key);
        });
    return offerable;
}

void OfferableItems::reserve(std::size_t items, std::size_t site_bytes, std::size_t text_bytes) {
    m_sites.reserve(site_bytes);
    m_site_ends.reserve(items);
    m_texts.reserve(text_bytes);
    m_text_ends.reserve(items);
}

void OfferableItems::add(std::string_view site_key, const Offer& offer) {
    append_wiping(m_sites, site_key);
    m_site_ends.push_back(m_sites.size());
    // The ends are offsets into the whole of m_texts: a first offer with lengths 2, 4, 4 and 2
    // records 2, 6, 10 and 12, and the next one starts at 12.
    std::array<std::size_t, 4> ends{};
    std::size_t at = 0;
    for (const std::string_view text : {offer.id, offer.title, offer.url, offer.username}) {
        append_wiping(m_texts, text);
        ends[at++] = m_texts.size();
    }
    m_text_ends.push_back(ends);
}

std::vector<std::size_t> OfferableItems::matching(std::string_view domain_key) const {
    std::vector<std::size_t> places;
    const std::string_view sites(m_sites);
    std::size_t begin = 0;
    for (std::size_t at = 0; at < m_site_ends.size(); ++at) {
        const std::size_t end = m_site_ends[at];
        if (site_keys_match(sites.substr(begin, end - begin), domain_key)) {
            places.push_back(at);
        }
        begin = end;
    }
    return places;
}

// `at` must be below size(). The views point into m_texts, so they hold only while this object
// lives and nothing more is added.
OfferableItems::Offer OfferableItems::offer(std::size_t at) const noexcept {
    const std::string_view texts(m_texts);
    std::size_t begin = at == 0 ? 0 : m_text_ends[at - 1][3];
    std::array<std::string_view, 4> parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i] = texts.substr(begin, m_text_ends[at][i] - begin);
        begin = m_text_ends[at][i];
    }
    return {parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace qv::vault
