// How the browser's "match" tells whether an item belongs to the site of a
// page, and the items it may offer. The item's address and the page's
// domain are each brought to a site key once and only the keys are
// compared, so that the keys of all items can be kept beside the listing
// and a match never decrypts an item or lower-cases its address again.
#pragma once

#include <quorvane/crypto/vault.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

// The host of the address: after the first "://", before the first "/",
// after the last "@", before the first ":"; then without leading "www."
// (in lower case only) and lower-cased by the Unicode mapping.
std::string url_site_key(std::string_view url);

// The page's domain without leading "www." and lower-cased the same way;
// nothing else is cut from it.
std::string domain_site_key(std::string_view domain);

// Whether an item of `item_key` belongs to the page of `domain_key`: the
// same host, or one a subdomain of the other. An empty item key never does.
bool site_keys_match(std::string_view item_key, std::string_view domain_key) noexcept;

// The items a match may offer (they read as items, are not archived, have
// a password and a site key), in entry-list order, with what a match
// answers of each. Made whole, then only read: a match holds it after
// letting go of Session, while commands change the vault. Its texts are
// wiped when it is dropped.
class OfferableItems final {
public:
    struct Offer {
        std::string_view id;
        std::string_view title;
        std::string_view url;
        std::string_view username;
    };

    OfferableItems() = default;
    OfferableItems(const OfferableItems&) = delete;
    OfferableItems& operator=(const OfferableItems&) = delete;
    ~OfferableItems();

    // By walking the vault, decrypting every item; for when the listing
    // cannot be had.
    static std::shared_ptr<const OfferableItems> of(const crypto::Vault& vault);

    // Room for `items` items of `site_bytes` and `text_bytes` in all.
    void reserve(std::size_t items, std::size_t site_bytes, std::size_t text_bytes);
    void add(std::string_view site_key, const Offer& offer);

    std::size_t size() const noexcept { return m_site_ends.size(); }
    // The places, in order, of the items that belong to the page of the
    // domain's site key (site_keys_match).
    std::vector<std::size_t> matching(std::string_view domain_key) const;
    Offer offer(std::size_t at) const noexcept;

private:
    // The keys side by side, since a match reads every one of them, and
    // the texts apart from them, since it reads few of those.
    std::string m_sites;
    std::vector<std::size_t> m_site_ends;
    std::string m_texts;
    std::vector<std::array<std::size_t, 4>> m_text_ends;
};

}  // namespace qv::vault
