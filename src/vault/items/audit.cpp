#include "vault/items/audit.hpp"

#include "vault/core/unicode.hpp"

#include <quorvane/crypto/secret.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <mutex>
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

// The audit from what the session remembers; within a hold of the session.
Result<Audit, std::string> audit_of(Session::Held& held) {
    const auto items = remembered_items(held);
    if (!items) {
        return items.failure();
    }
    std::vector<const ItemFacts*> candidates;
    for (const ItemFacts* facts : **items) {
        // Archived items count too: one that does not read fails the audit
        // like any other.
        if (!facts->failure.empty()) {
            return fail(std::string(facts->failure));
        }
        if (!facts->archived && facts->has_password) {
            candidates.push_back(facts);
        }
    }
    // Sorted by fingerprint, the uses of one password lie side by side. The
    // fingerprints are copied out first, as two words that compare as
    // integers: sorting through the pointers would wander over the whole
    // cache, and comparing bytes would cost most of the sort.
    struct Keyed {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t at;
        bool same_password(const Keyed& other) const noexcept {
            return high == other.high && low == other.low;
        }
    };
    static_assert(sizeof(crypto::Fingerprint) == 2 * sizeof(std::uint64_t));
    std::vector<Keyed> order(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const crypto::Fingerprint& fingerprint = candidates[i]->password_fingerprint;
        std::memcpy(&order[i].high, fingerprint.data(), sizeof order[i].high);
        std::memcpy(&order[i].low, fingerprint.data() + sizeof order[i].high, sizeof order[i].low);
        order[i].at = static_cast<std::uint32_t>(i);
    }
    std::sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    });
    std::vector<bool> reused(candidates.size(), false);
    for (std::size_t run = 0; run < order.size();) {
        std::size_t end = run + 1;
        while (end < order.size() && order[end].same_password(order[run])) {
            ++end;
        }
        for (std::size_t i = run; end - run >= 2 && i < end; ++i) {
            reused[order[i].at] = true;
        }
        run = end;
    }
    crypto::secure_wipe({reinterpret_cast<std::uint8_t*>(order.data()), order.size() * sizeof(Keyed)});

    Audit audit;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ItemFacts* facts = candidates[i];
        ++audit.counts.total;
        const bool weak = facts->weak_password;
        audit.counts.weak += weak ? 1 : 0;
        audit.counts.reused += reused[i] ? 1 : 0;
        if (!weak && !reused[i]) {
            ++audit.counts.strong;
            continue;
        }
        audit.issues.push_back(Issue{facts, weak, reused[i]});
    }
    return audit;
}

void append_number(std::string& out, std::uint64_t value) {
    std::array<char, 20> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

}  // namespace

Result<records::AuditReport, std::string> audit_passwords(Session& session) {
    auto held = session.hold();
    const auto audit = audit_of(held);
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

Result<void, std::string> write_audit(Session& session, std::string& out) {
    auto held = session.hold();
    const auto audit = audit_of(held);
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
