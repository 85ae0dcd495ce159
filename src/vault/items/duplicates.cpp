#include "vault/items/audit.hpp"

#include "vault/core/steps.hpp"
#include "vault/core/unicode.hpp"
#include "vault/items/duplicates_key.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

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

struct Login {
    records::DuplicateEntry entry;
    // Only for telling whether the group's passwords differ; never answered.
    std::string password;
};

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
    return with_vault(
        session,
        [](const crypto::Vault& vault)
            -> Result<std::vector<records::DuplicateGroup>, std::string> {
            std::unordered_map<std::string, std::vector<Login>> by_key;
            // Items that do not read are left out without a word: the finder is
            // a hint, not a check of the vault.
            const auto walked = for_each_live_item(
                vault, OnUnreadable::Skip, [&](std::string_view id, records::ItemRecord&& record) {
                    if (record.archived || record.kind != records::ItemKind::login) {
                        return;
                    }
                    std::string key = domain_key(record.url);
                    if (key.empty()) {
                        return;
                    }
                    const std::uint64_t password_len = scalar_count(record.password);
                    by_key[std::move(key)].push_back(Login{
                        records::DuplicateEntry{std::string(id), std::move(record.title),
                                                std::move(record.username), std::move(record.url),
                                                record.updated_at, password_len},
                        std::move(record.password)});
                });
            if (!walked) {
                return walked.failure();
            }

            std::vector<records::DuplicateGroup> groups;
            for (auto& [key, logins] : by_key) {
                if (logins.size() < 2) {
                    continue;
                }
                std::stable_sort(logins.begin(), logins.end(), [](const Login& a, const Login& b) {
                    return a.entry.updated_at > b.entry.updated_at;
                });
                records::DuplicateGroup group;
                group.key = key;
                group.domain = key;
                const std::string& first = logins.front().password;
                group.passwords_differ =
                    std::any_of(logins.begin() + 1, logins.end(),
                                [&first](const Login& login) { return login.password != first; });
                group.items.reserve(logins.size());
                for (Login& login : logins) {
                    group.items.push_back(std::move(login.entry));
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
        });
}

}  // namespace qv::vault
