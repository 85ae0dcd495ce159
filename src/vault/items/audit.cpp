#include "vault/items/audit.hpp"

#include "vault/core/unicode.hpp"

#include <quorvane/crypto/secret.hpp>

#include <algorithm>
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

Result<records::AuditReport, std::string> audit_passwords(Session& session) {
    auto held = session.hold();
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
    // fingerprints are copied out first: sorting through the pointers would
    // wander over the whole cache.
    std::vector<std::pair<crypto::Fingerprint, std::uint32_t>> order;
    order.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        order.emplace_back(candidates[i]->password_fingerprint, static_cast<std::uint32_t>(i));
    }
    std::sort(order.begin(), order.end());
    std::vector<bool> reused(candidates.size(), false);
    for (std::size_t run = 0; run < order.size();) {
        std::size_t end = run + 1;
        while (end < order.size() && order[end].first == order[run].first) {
            ++end;
        }
        for (std::size_t i = run; end - run >= 2 && i < end; ++i) {
            reused[order[i].second] = true;
        }
        run = end;
    }
    for (auto& [fingerprint, at] : order) {
        crypto::secure_wipe(fingerprint);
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
