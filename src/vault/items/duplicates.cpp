#include "vault/items/audit.hpp"

#include "records/json_writer.hpp"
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

namespace {

// The logins of one site that make a group, newest first.
struct LoginGroup {
    std::string_view site;
    std::vector<const ItemFacts*> logins;
    bool passwords_differ = false;
};

// The groups of the answer in its order, from what the session remembers;
// within a hold of the session.
Result<std::vector<LoginGroup>, std::string> login_groups(Session::Held& held) {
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
    // The logins of one site side by side, in entry-list order: sorted by
    // the remembered hash of the site alone, so that the sort reads no site;
    // the sites of one hash are told apart afterwards.
    struct Keyed {
        std::size_t hash;
        std::uint32_t at;
        bool operator<(const Keyed& other) const noexcept {
            return hash != other.hash ? hash < other.hash : at < other.at;
        }
    };
    std::vector<Keyed> order;
    order.reserve(logins.size());
    for (std::size_t i = 0; i < logins.size(); ++i) {
        order.push_back(Keyed{logins[i]->site_hash, static_cast<std::uint32_t>(i)});
    }
    std::sort(order.begin(), order.end());

    std::vector<LoginGroup> groups;
    std::vector<const ItemFacts*> run_logins;
    const auto take_group = [&groups](std::vector<const ItemFacts*>::iterator first,
                                      std::vector<const ItemFacts*>::iterator last) {
        if (last - first < 2) {
            return;
        }
        LoginGroup group;
        group.site = (*first)->site;
        group.logins.assign(first, last);
        std::stable_sort(
            group.logins.begin(), group.logins.end(),
            [](const ItemFacts* a, const ItemFacts* b) { return a->updated_at > b->updated_at; });
        const crypto::Fingerprint& newest = group.logins.front()->password_fingerprint;
        group.passwords_differ = std::any_of(
            group.logins.begin() + 1, group.logins.end(),
            [&newest](const ItemFacts* login) { return login->password_fingerprint != newest; });
        groups.push_back(std::move(group));
    };
    for (std::size_t run = 0; run < order.size();) {
        std::size_t end = run + 1;
        while (end < order.size() && order[end].hash == order[run].hash) {
            ++end;
        }
        if (end - run >= 2) {
            run_logins.clear();
            for (std::size_t i = run; i < end; ++i) {
                run_logins.push_back(logins[order[i].at]);
            }
            // Two sites of one hash: each its own group, each in entry-list
            // order still.
            const std::string& first_site = run_logins.front()->site;
            const bool one_site =
                std::all_of(run_logins.begin(), run_logins.end(),
                            [&first_site](const ItemFacts* l) { return l->site == first_site; });
            if (!one_site) {
                std::stable_sort(
                    run_logins.begin(), run_logins.end(),
                    [](const ItemFacts* a, const ItemFacts* b) { return a->site < b->site; });
            }
            for (auto first = run_logins.begin(); first != run_logins.end();) {
                const auto last =
                    std::find_if(first, run_logins.end(), [first](const ItemFacts* l) {
                        return l->site != (*first)->site;
                    });
                take_group(first, last);
                first = last;
            }
        }
        run = end;
    }
    // Largest first; groups of one size by key, so that the answer is the
    // same from one call to the next.
    std::sort(groups.begin(), groups.end(), [](const LoginGroup& a, const LoginGroup& b) {
        if (a.logins.size() != b.logins.size()) {
            return a.logins.size() > b.logins.size();
        }
        return a.site < b.site;
    });
    return groups;
}

}  // namespace

Result<std::vector<records::DuplicateGroup>, std::string> find_duplicates(Session& session) {
    auto held = session.hold();
    const auto found = login_groups(held);
    if (!found) {
        return found.failure();
    }
    std::vector<records::DuplicateGroup> groups;
    groups.reserve(found->size());
    for (const LoginGroup& found_group : *found) {
        records::DuplicateGroup group;
        group.key = found_group.site;
        group.domain = found_group.site;
        group.passwords_differ = found_group.passwords_differ;
        group.items.reserve(found_group.logins.size());
        for (const ItemFacts* login : found_group.logins) {
            group.items.push_back(records::DuplicateEntry{login->id, login->title, login->username,
                                                          login->url, login->updated_at,
                                                          login->password_length});
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

Result<void, std::string> write_duplicates(Session& session, std::string& out) {
    auto held = session.hold();
    const auto found = login_groups(held);
    if (!found) {
        return found.failure();
    }
    // The logins' own entries, remembered already written, side by side in
    // a buffer sized once: the same bytes as append_duplicate_groups.
    std::size_t size = 2;
    for (const LoginGroup& group : *found) {
        size += 64 + 2 * group.site.size();
        for (const ItemFacts* login : group.logins) {
            size += login->duplicate_json.size() + 1;
        }
    }
    out.reserve(out.size() + size);
    out += '[';
    for (std::size_t g = 0; g < found->size(); ++g) {
        const LoginGroup& group = (*found)[g];
        if (g != 0) {
            out += ',';
        }
        out += R"({"key":)";
        records::append_json_string(out, group.site);
        out += R"(,"domain":)";
        records::append_json_string(out, group.site);
        out += R"(,"items":[)";
        for (std::size_t i = 0; i < group.logins.size(); ++i) {
            if (i != 0) {
                out += ',';
            }
            out += group.logins[i]->duplicate_json;
        }
        out += group.passwords_differ ? R"(],"passwords_differ":true})"
                                      : R"(],"passwords_differ":false})";
    }
    out += ']';
    return {};
}

}  // namespace qv::vault
