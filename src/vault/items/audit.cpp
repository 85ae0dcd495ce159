#include "vault/items/audit.hpp"

#include "vault/core/unicode.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string_view>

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

Result<records::AuditReport, std::string> audit_passwords(Session& session) {
    const std::lock_guard lock(session.mutex);
    const auto items = remembered_items(session);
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
    // Sorted by fingerprint, the uses of one password lie side by side.
    std::vector<std::uint32_t> order(candidates.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&candidates](std::uint32_t a, std::uint32_t b) {
        return candidates[a]->password_fingerprint < candidates[b]->password_fingerprint;
    });
    std::vector<bool> reused(candidates.size(), false);
    for (std::size_t run = 0; run < order.size();) {
        const crypto::Fingerprint& password = candidates[order[run]]->password_fingerprint;
        std::size_t end = run + 1;
        while (end < order.size() && candidates[order[end]]->password_fingerprint == password) {
            ++end;
        }
        for (std::size_t i = run; end - run >= 2 && i < end; ++i) {
            reused[order[i]] = true;
        }
        run = end;
    }

    records::AuditReport report;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ItemFacts* facts = candidates[i];
        ++report.total;
        const bool weak = facts->weak_password;
        report.weak += weak ? 1 : 0;
        report.reused += reused[i] ? 1 : 0;
        if (!weak && !reused[i]) {
            ++report.strong;
            continue;
        }
        report.issues.push_back(records::AuditIssue{facts->id, facts->title, weak, reused[i]});
    }
    return report;
}

}  // namespace qv::vault
