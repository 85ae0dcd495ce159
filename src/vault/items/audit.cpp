#include "vault/items/audit.hpp"

#include "vault/core/steps.hpp"
#include "vault/core/unicode.hpp"

#include <string_view>
#include <unordered_map>

namespace qv::vault {

namespace {

// 0 to 4: a point for each of 8, 12 and 16 characters, and one for at least
// three of lower case, upper case, digits and anything else.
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

}  // namespace

Result<records::AuditReport, std::string> audit_passwords(Session& session) {
    return with_vault(
        session, [](const crypto::Vault& vault) -> Result<records::AuditReport, std::string> {
            struct Candidate {
                std::string_view id;
                std::string title;
                std::string password;
            };
            // Archived items are read too: one that does not read fails the
            // audit like any other.
            std::vector<Candidate> candidates;
            const auto walked = for_each_live_item(
                vault, OnUnreadable::Fail, [&](std::string_view id, records::ItemRecord&& record) {
                    if (!record.archived && !record.password.empty()) {
                        candidates.push_back(
                            Candidate{id, std::move(record.title), std::move(record.password)});
                    }
                });
            if (!walked) {
                return walked.failure();
            }
            // Filled only once the candidates no longer move: the keys are views
            // of their passwords.
            std::unordered_map<std::string_view, std::uint64_t> uses;
            uses.reserve(candidates.size());
            for (const Candidate& candidate : candidates) {
                ++uses[candidate.password];
            }

            records::AuditReport report;
            for (Candidate& candidate : candidates) {
                ++report.total;
                const bool weak = password_score(candidate.password) < 3;
                const bool reused = uses[candidate.password] >= 2;
                report.weak += weak ? 1 : 0;
                report.reused += reused ? 1 : 0;
                if (!weak && !reused) {
                    ++report.strong;
                    continue;
                }
                report.issues.push_back(records::AuditIssue{
                    std::string(candidate.id), std::move(candidate.title), weak, reused});
            }
            return report;
        });
}

}  // namespace qv::vault
