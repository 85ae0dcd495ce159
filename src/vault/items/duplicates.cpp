#include "vault/items/audit.hpp"

#include "vault/core/unicode.hpp"
#include "vault/items/duplicates_key.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>

namespace qv::vault {

namespace {

// Two-label endings under which a site is told apart by its third label.
constexpr std::array<std::string_view, 15> kThreeLabelSuffixes = {
    "org.uk", "gov.uk", "com.au", "net.au", "org.au", "com.br", "com.mx", "com.sg",
    "com.hk", "co.uk",  "ac.uk",  "co.jp",  "co.in",  "co.nz",  "co.za",
};

std::string_view before_first(std::string_view text, std::string_view mark) {
    return text.substr(0, text.find(mark));
}

}  // namespace

std::string login_host(std::string_view url) {
    std::string_view text = url;
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        text = before_first(text.substr(scheme + 3), "://");
    }
    text = before_first(text, "/");
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        text = text.substr(at + 1);
    }
    text = before_first(text, ":");
    while (text.starts_with("www.")) {
        text.remove_prefix(4);
    }
    return to_lower_full(text);
}

std::string domain_key(std::string_view url) {
    std::string host = login_host(url);
    std::vector<std::string_view> labels;
    std::string_view rest = host;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (!label.empty()) {
            labels.push_back(label);
        }
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    if (labels.size() < 3) {
        return host;
    }
    const std::size_t n = labels.size();
    std::string key = std::string(labels[n - 2]) + "." + std::string(labels[n - 1]);
    if (std::find(kThreeLabelSuffixes.begin(), kThreeLabelSuffixes.end(), key) !=
        kThreeLabelSuffixes.end()) {
        key = std::string(labels[n - 3]) + "." + key;
    }
    return key;
}

Result<std::vector<records::DuplicateGroup>, std::string> find_duplicates(Session& session) {
    auto held = session.hold();
    const auto items = remembered_items(held);
    if (!items) {
        return items.failure();
    }
    std::vector<const ItemFacts*> logins;
    for (const ItemFacts* facts : **items) {
        // Items that do not read are left out without a word: the finder is
        // a hint, not a check of the vault.
        if (facts->failure.empty() && !facts->archived && facts->kind == records::ItemKind::login &&
            !facts->site.empty()) {
            logins.push_back(facts);
        }
    }
    // The logins of one site side by side, in entry-list order. Sorted by a
    // hash of the site first, so that the sort seldom reads the sites.
    struct Keyed {
        std::size_t hash;
        std::uint32_t at;
    };
    std::vector<Keyed> order;
    order.reserve(logins.size());
    for (std::size_t i = 0; i < logins.size(); ++i) {
        order.push_back(
            Keyed{std::hash<std::string>{}(logins[i]->site), static_cast<std::uint32_t>(i)});
    }
    std::sort(order.begin(), order.end(), [&logins](const Keyed& a, const Keyed& b) {
        if (a.hash != b.hash) {
            return a.hash < b.hash;
        }
        if (const int c = logins[a.at]->site.compare(logins[b.at]->site); c != 0) {
            return c < 0;
        }
        return a.at < b.at;
    });

    std::vector<records::DuplicateGroup> groups;
    std::vector<const ItemFacts*> group_logins;
    for (std::size_t run = 0; run < order.size();) {
        const std::string& site = logins[order[run].at]->site;
        std::size_t end = run + 1;
        while (end < order.size() && order[end].hash == order[run].hash &&
               logins[order[end].at]->site == site) {
            ++end;
        }
        if (end - run < 2) {
            run = end;
            continue;
        }
        group_logins.clear();
        for (std::size_t i = run; i < end; ++i) {
            group_logins.push_back(logins[order[i].at]);
        }
        run = end;
        std::stable_sort(
            group_logins.begin(), group_logins.end(),
            [](const ItemFacts* a, const ItemFacts* b) { return a->updated_at > b->updated_at; });
        records::DuplicateGroup group;
        group.key = site;
        group.domain = site;
        const crypto::Fingerprint& first = group_logins.front()->password_fingerprint;
        group.passwords_differ = std::any_of(
            group_logins.begin() + 1, group_logins.end(),
            [&first](const ItemFacts* login) { return login->password_fingerprint != first; });
        group.items.reserve(group_logins.size());
        for (const ItemFacts* login : group_logins) {
            group.items.push_back(records::DuplicateEntry{login->id, login->title, login->username,
                                                          login->url, login->updated_at,
                                                          login->password_length});
        }
        groups.push_back(std::move(group));
    }
    // Largest first; groups of one size by key, so that the answer is the
    // same from one call to the next.
    std::sort(groups.begin(), groups.end(),
              [](const records::DuplicateGroup& a, const records::DuplicateGroup& b) {
                  if (a.items.size() != b.items.size()) {
                      return a.items.size() > b.items.size();
                  }
                  return a.key < b.key;
              });
    return groups;
}

}  // namespace qv::vault
