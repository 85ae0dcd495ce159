#include "vault/items/audit.hpp"

#include "records/json_writer.hpp"
#include "vault/base/unicode.hpp"
#include "vault/items/cached_answers.hpp"
#include "vault/items/duplicates_key.hpp"
#include "vault/items/grouping.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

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

namespace {

// The logins of one site that make a group, newest first: a run of the
// members, which name the logins by their place in the listed items.
struct LoginGroup {
    std::string_view site;
    std::size_t first = 0;
    std::size_t size = 0;
    bool passwords_differ = false;
};

struct Groups {
    std::vector<std::uint32_t> members;
    std::vector<LoginGroup> groups;

    std::span<const std::uint32_t> logins(const LoginGroup& group) const {
        return std::span(members).subspan(group.first, group.size);
    }
};

// Newest first; logins of one time keep entry-list order. Most groups are
// a pair or three, which a plain insertion sort puts in order without a
// buffer.
void newest_first(std::span<std::uint32_t> logins, const std::vector<ItemBrief>& briefs) {
    const auto newer = [&briefs](std::uint32_t a, std::uint32_t b) {
        return briefs[a].updated_at > briefs[b].updated_at;
    };
    if (logins.size() > 16) {
        std::stable_sort(logins.begin(), logins.end(), newer);
        return;
    }
    for (std::size_t i = 1; i < logins.size(); ++i) {
        const std::uint32_t login = logins[i];
        std::size_t at = i;
        for (; at > 0 && newer(login, logins[at - 1]); --at) {
            logins[at] = logins[at - 1];
        }
        logins[at] = login;
    }
}

// The groups of the answer in its order, from the briefs: the logins are
// told apart by site in one pass, laid out group by group in entry-list
// order, and only the groups are sorted.
Groups login_groups(const ListedItems& items) {
    const std::vector<ItemBrief>& briefs = items.briefs;
    std::vector<std::uint32_t> logins;
    for (std::size_t i = 0; i < briefs.size(); ++i) {
        const ItemBrief& brief = briefs[i];
        // Items that do not read are left out without a word: the finder is
        // a hint, not a check of the vault.
        if (brief.readable && !brief.archived && brief.kind == records::ItemKind::login &&
            brief.has_site) {
            logins.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // Per login, its site; per site, in order of first appearance, its
    // first login and how many it has. An item itself is read only where
    // two hashes match.
    std::vector<std::uint32_t> firsts;
    const std::vector<std::uint32_t> site_of = group_equal(
        logins.size(), [&](std::uint32_t i) { return briefs[logins[i]].site_hash; },
        [&](std::uint32_t a, std::uint32_t b) {
            return briefs[logins[a]].site_hash == briefs[logins[b]].site_hash &&
                   items.facts[logins[a]].site == items.facts[logins[b]].site;
        },
        firsts);
    std::vector<std::uint32_t> site_first(firsts.size());
    for (std::size_t site = 0; site < firsts.size(); ++site) {
        site_first[site] = logins[firsts[site]];
    }
    std::vector<std::uint32_t> site_count(firsts.size(), 0);
    for (const std::uint32_t site : site_of) {
        ++site_count[site];
    }

    // The sites of two or more logins, largest first; sites of one size by
    // key, so that the answer is the same from one call to the next. The
    // keys are copied side by side first: the sort then compares in memory
    // close at hand instead of going back to the items.
    struct Ranked {
        std::uint32_t count;
        std::uint32_t site;
        std::size_t key_at;
        std::size_t key_size;
    };
    std::string keys;
    std::vector<Ranked> ranked;
    for (std::uint32_t site = 0; site < site_first.size(); ++site) {
        if (site_count[site] >= 2) {
            const std::string& key = items.facts[site_first[site]].site;
            ranked.push_back(Ranked{site_count[site], site, keys.size(), key.size()});
            keys += key;
        }
    }
    const std::string_view all_keys = keys;
    std::sort(ranked.begin(), ranked.end(), [all_keys](const Ranked& a, const Ranked& b) {
        if (a.count != b.count) {
            return a.count > b.count;
        }
        return all_keys.substr(a.key_at, a.key_size) < all_keys.substr(b.key_at, b.key_size);
    });
    Groups found;
    found.groups.reserve(ranked.size());
    std::vector<std::size_t> next_member(site_first.size(), 0);
    std::size_t members = 0;
    for (const Ranked& group : ranked) {
        found.groups.push_back(
            LoginGroup{items.facts[site_first[group.site]].site, members, group.count});
        next_member[group.site] = members;
        members += group.count;
    }
    found.members.resize(members);
    for (std::size_t i = 0; i < logins.size(); ++i) {
        const std::uint32_t site = site_of[i];
        if (site_count[site] >= 2) {
            found.members[next_member[site]++] = logins[i];
        }
    }
    for (LoginGroup& group : found.groups) {
        const std::span<std::uint32_t> logins_of =
            std::span(found.members).subspan(group.first, group.size);
        newest_first(logins_of, briefs);
        const crypto::Fingerprint& newest = briefs[logins_of.front()].password_fingerprint;
        group.passwords_differ = std::any_of(
            logins_of.begin() + 1, logins_of.end(),
            [&](std::uint32_t login) { return briefs[login].password_fingerprint != newest; });
    }
    return found;
}

}  // namespace

Result<std::vector<records::DuplicateGroup>, Error> find_duplicates(Session& session) {
    auto held = session.hold();
    const auto items = remembered_items(held);
    if (!items) {
        return items.failure();
    }
    const Groups found = login_groups(**items);
    std::vector<records::DuplicateGroup> groups;
    groups.reserve(found.groups.size());
    for (const LoginGroup& found_group : found.groups) {
        records::DuplicateGroup group;
        group.key = found_group.site;
        group.domain = found_group.site;
        group.passwords_differ = found_group.passwords_differ;
        group.items.reserve(found_group.size);
        for (const std::uint32_t at : found.logins(found_group)) {
            const ItemFacts& login = (*items)->facts[at];
            group.items.push_back(records::DuplicateEntry{login.id, login.title, login.username,
                                                          login.url, login.brief.updated_at,
                                                          login.password_length});
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

Result<void, Error> write_duplicates_answer(const ListedItems& items, std::string& out) {
    const Groups found = login_groups(items);
    // The logins' own entries, remembered already written, side by side in
    // a buffer sized once: the same bytes as append_duplicate_groups.
    std::size_t size = 2;
    for (const LoginGroup& group : found.groups) {
        size += 64 + 2 * group.site.size();
        for (const std::uint32_t at : found.logins(group)) {
            size += items.facts[at].duplicate_json.size() + 1;
        }
    }
    out.reserve(out.size() + size);
    out += '[';
    for (std::size_t g = 0; g < found.groups.size(); ++g) {
        const LoginGroup& group = found.groups[g];
        if (g != 0) {
            out += ',';
        }
        out += R"({"key":)";
        records::append_json_string(out, group.site);
        out += R"(,"domain":)";
        records::append_json_string(out, group.site);
        out += R"(,"items":[)";
        bool first = true;
        for (const std::uint32_t at : found.logins(group)) {
            if (!first) {
                out += ',';
            }
            first = false;
            out += items.facts[at].duplicate_json;
        }
        out += group.passwords_differ ? R"(],"passwords_differ":true})"
                                      : R"(],"passwords_differ":false})";
    }
    out += ']';
    return {};
}

}  // namespace qv::vault
