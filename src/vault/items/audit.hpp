// Password health: weak and reused passwords, and duplicate logins.
#pragma once

#include "records/results.hpp"
#include "vault/core/session.hpp"

#include <quorvane/result.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

// 0 to 4: a point for each of 8, 12 and 16 characters, and one for at least
// three of lower case, upper case, digits and anything else. Under 3 is weak.
int password_score(std::string_view password);

Result<records::AuditReport, std::string> audit_passwords(Session& session);
// The answer of audit_passwords appended to `out`, as append_audit_report
// writes it, from the beginnings of the issues the session remembers written.
Result<void, std::string> write_audit(Session& session, std::string& out);
Result<std::vector<records::DuplicateGroup>, std::string> find_duplicates(Session& session);
// The answer of find_duplicates appended to `out`, as append_duplicate_groups
// writes it, from the entries the session remembers written.
Result<void, std::string> write_duplicates(Session& session, std::string& out);

}  // namespace qv::vault
