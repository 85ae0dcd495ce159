// Password health: weak and reused passwords, and duplicate logins.
#pragma once

#include "records/results.hpp"
#include "vault/core/session.hpp"

#include <quorvane/result.hpp>

#include <string>
#include <vector>

namespace qv::vault {

Result<records::AuditReport, std::string> audit_passwords(Session& session);
Result<std::vector<records::DuplicateGroup>, std::string> find_duplicates(Session& session);

}  // namespace qv::vault
