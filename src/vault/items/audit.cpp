#include "vault/items/audit.hpp"

#include "vault/base/unicode.hpp"
#include "vault/items/cached_answers.hpp"
#include "vault/items/grouping.hpp"

#include <quorvane/crypto/secret.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace qv::vault {

int password_score(std::string_view password) {
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    for (const char c : password) {
        if (c >= 'a' && c <= 'z') {
            lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            upper = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            // Every byte of a non-ASCII character lands here.
            other = true;
        }
    }
    const std::uint64_t length = scalar_count(password);
    const int classes = int{lower} + int{upper} + int{digit} + int{other};
    return int{length >= 8} + int{length >= 12} + int{length >= 16} + int{classes >= 3};
}

namespace {

struct Issue {
    const ItemFacts* facts;
    bool weak;
    bool reused;
};

// The report's counts (its issues left empty) and the issues themselves.
struct Audit {
    records::AuditReport counts;
    std::vector<Issue> issues;
};

// Which of the fingerprints another of them equals. The fingerprints are
// keyed digests, so their first word serves as the hash as it is.
std::vector<bool> shared_fingerprints(const std::vector<crypto::Fingerprint>& prints) {
    std::vector<std::uint32_t> firsts;
    const std::vector<std::uint32_t> password_of = group_equal(
        prints.size(),
        [&prints](std::uint32_t i) {
            std::uint64_t word = 0;
            std::memcpy(&word, prints[i].data(), sizeof word);
            return word;
        },
        [&prints](std::uint32_t a, std::uint32_t b) { return prints[a] == prints[b]; }, firsts);
    std::vector<std::uint32_t> uses(firsts.size(), 0);
    for (const std::uint32_t password : password_of) {
        ++uses[password];
    }
    std::vector<bool> shared(prints.size(), false);
    for (std::size_t i = 0; i < prints.size(); ++i) {
        shared[i] = uses[password_of[i]] >= 2;
    }
    return shared;
}

Result<Audit, Error> audit_of(const ListedItems& items) {
    // The briefs alone, side by side; an item itself only for its issue.
    // Archived items count too. An item that does not read has no password
    // to rate and is left out: the listing shows it.
    const std::vector<ItemBrief>& briefs = items.briefs;
    std::vector<std::uint32_t> candidates;
    std::vector<crypto::Fingerprint> prints;
    candidates.reserve(briefs.size());
    prints.reserve(briefs.size());
    for (std::size_t i = 0; i < briefs.size(); ++i) {
        const ItemBrief& brief = briefs[i];
        if (!brief.archived && brief.has_password) {
            candidates.push_back(static_cast<std::uint32_t>(i));
            prints.push_back(brief.password_fingerprint);
        }
    }
    const std::vector<bool> reused = shared_fingerprints(prints);
    crypto::secure_wipe({reinterpret_cast<std::uint8_t*>(prints.data()),
                         prints.size() * sizeof(crypto::Fingerprint)});

    Audit audit;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const bool weak = briefs[candidates[i]].weak_password;
        ++audit.counts.total;
        audit.counts.weak += weak ? 1 : 0;
        audit.counts.reused += reused[i] ? 1 : 0;
        if (!weak && !reused[i]) {
            ++audit.counts.strong;
            continue;
        }
        audit.issues.push_back(Issue{items.facts[candidates[i]], weak, reused[i]});
    }
    return audit;
}

void append_number(std::string& out, std::uint64_t value) {
    std::array<char, 20> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

}  // namespace

Result<records::AuditReport, Error> audit_passwords(Session& session) {
    auto held = session.hold();
    const auto items = remembered_items(held);
    if (!items) {
        return items.failure();
    }
    const auto audit = audit_of(**items);
    if (!audit) {
        return audit.failure();
    }
    records::AuditReport report = audit->counts;
    report.issues.reserve(audit->issues.size());
    for (const Issue& issue : audit->issues) {
        report.issues.push_back(
            records::AuditIssue{issue.facts->id, issue.facts->title, issue.weak, issue.reused});
    }
    return report;
}

Result<void, Error> write_audit_answer(const ListedItems& items, std::string& out) {
    const auto audit = audit_of(items);
    if (!audit) {
        return audit.failure();
    }
    // The issues' remembered beginnings side by side in a buffer sized
    // once: the same bytes as append_audit_report.
    std::size_t size = 128;
    for (const Issue& issue : audit->issues) {
        size += issue.facts->audit_json_head.size() + 32;
    }
    out.reserve(out.size() + size);
    out += R"({"total":)";
    append_number(out, audit->counts.total);
    out += R"(,"weak":)";
    append_number(out, audit->counts.weak);
    out += R"(,"reused":)";
    append_number(out, audit->counts.reused);
    out += R"(,"strong":)";
    append_number(out, audit->counts.strong);
    out += R"(,"issues":[)";
    for (std::size_t i = 0; i < audit->issues.size(); ++i) {
        const Issue& issue = audit->issues[i];
        if (i != 0) {
            out += ',';
        }
        out += issue.facts->audit_json_head;
        out += issue.weak ? R"(,"weak":true)" : R"(,"weak":false)";
        out += issue.reused ? R"(,"reused":true})" : R"(,"reused":false})";
    }
    out += "]}";
    return {};
}

}  // namespace qv::vault
