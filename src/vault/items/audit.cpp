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

// One flagged item, by its place in the listing.
struct Issue {
    std::uint32_t place;
    bool weak;
    bool reused;
};

// The report's counts (its issues left empty) and the issues themselves.
struct Audit {
    records::AuditReport counts;
    std::vector<Issue> issues;
};

// An item whose password is rated: its password's fingerprint, its place in
// the listing and whether the password is weak, read from its brief in the
// one pass over the briefs. At a hundred thousand items the briefs lie
// beyond the caches, and the rest of the audit reads these, side by side
// and smaller, instead.
struct Candidate {
    crypto::Fingerprint print;
    std::uint32_t place;
    bool weak;
};

// The candidates, their fingerprints wiped when they go, as the briefs'.
struct Candidates {
    Candidates() = default;
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;
    ~Candidates() { crypto::secure_wipe_objects(std::span(list)); }
    std::vector<Candidate> list;
};

// Which of the candidates' passwords another candidate's equals, by their
// fingerprints. The fingerprints are keyed digests, so their first word
// serves as the hash as it is.
std::vector<bool> shared_passwords(const std::vector<Candidate>& candidates) {
    std::vector<std::uint32_t> firsts;
    const std::vector<std::uint32_t> password_of = group_equal(
        candidates.size(),
        [&](std::uint32_t i) {
            std::uint64_t word = 0;
            std::memcpy(&word, candidates[i].print.data(), sizeof word);
            return word;
        },
        [&](std::uint32_t a, std::uint32_t b) {
            return candidates[a].print == candidates[b].print;
        },
        firsts);
    std::vector<std::uint32_t> uses(firsts.size(), 0);
    for (const std::uint32_t password : password_of) {
        ++uses[password];
    }
    std::vector<bool> shared(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        shared[i] = uses[password_of[i]] >= 2;
    }
    return shared;
}

Result<Audit, Error> audit_of(const ListedItems& items) {
    // The briefs alone, once; an item's facts only for the record of its
    // issue. Archived items count too. An item that does not read has no
    // password to rate and is left out: the listing shows it.
    const std::vector<ItemBrief>& briefs = items.briefs;
    Candidates wiped;
    std::vector<Candidate>& candidates = wiped.list;
    candidates.reserve(briefs.size());
    for (std::size_t i = 0; i < briefs.size(); ++i) {
        const ItemBrief& brief = briefs[i];
        if (!brief.archived && brief.has_password) {
            candidates.push_back(Candidate{brief.password_fingerprint,
                                           static_cast<std::uint32_t>(i), brief.weak_password});
        }
    }
    const std::vector<bool> reused = shared_passwords(candidates);

    Audit audit;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const bool weak = candidates[i].weak;
        ++audit.counts.total;
        audit.counts.weak += weak ? 1 : 0;
        audit.counts.reused += reused[i] ? 1 : 0;
        if (!weak && !reused[i]) {
            ++audit.counts.strong;
            continue;
        }
        audit.issues.push_back(Issue{candidates[i].place, weak, reused[i]});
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
        report.issues.push_back(records::AuditIssue{(*items)->facts[issue.place].id,
                                                    (*items)->facts[issue.place].title, issue.weak,
                                                    issue.reused});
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
        size += items.audit_heads[issue.place].size() + 32;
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
    // Each issue's beginning lies where its item was read, far from the
    // others: asked for from memory a few issues ahead, as the table of
    // reused passwords is.
    constexpr std::size_t kAhead = 8;
    const std::vector<Issue>& issues = audit->issues;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        const Issue& issue = issues[i];
        if (i + kAhead < issues.size()) {
            __builtin_prefetch(items.audit_heads[issues[i + kAhead].place].data());
        }
        if (i != 0) {
            out += ',';
        }
        out += items.audit_heads[issue.place];
        out += issue.weak ? R"(,"weak":true)" : R"(,"weak":false)";
        out += issue.reused ? R"(,"reused":true})" : R"(,"reused":false})";
    }
    out += "]}";
    return {};
}

}  // namespace qv::vault
