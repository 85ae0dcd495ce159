#include "vault/audit.hpp"

#include "vault/entries.hpp"
#include "vault/item_walk.hpp"
#include "vault/utf8.hpp"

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
            // Archived items are read too: one that does not read fails the
            // audit like any other.
            auto items = read_live_items(vault, OnUnreadable::Fail);
            if (!items) {
                return items.failure();
            }
            std::vector<const LiveItem*> candidates;
            std::unordered_map<std::string_view, std::uint64_t> uses;
            for (const LiveItem& item : *items) {
                if (item.record.archived || item.record.password.empty()) {
                    continue;
                }
                candidates.push_back(&item);
                ++uses[item.record.password];
            }

            records::AuditReport report;
            for (const LiveItem* item : candidates) {
                ++report.total;
                const bool weak = password_score(item->record.password) < 3;
                const bool reused = uses[item->record.password] >= 2;
                report.weak += weak ? 1 : 0;
                report.reused += reused ? 1 : 0;
                if (!weak && !reused) {
                    ++report.strong;
                    continue;
                }
                report.issues.push_back(
                    records::AuditIssue{std::string(item->id), item->record.title, weak, reused});
            }
            return report;
        });
}

}  // namespace qv::vault
