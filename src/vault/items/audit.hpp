// Password health: weak and reused passwords, and duplicate logins.
#pragma once

#include "records/results.hpp"
#include "vault/base/session.hpp"

#include <quorvane/result.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

// 0 to 4: a point for each of 8, 12 and 16 characters, and one for at least
// three of lower case, upper case, digits and anything else. Under 3 is weak.
int password_score(std::string_view password);

// The commands' results as records. Their answers as the page gets them
// are kept with the session's items (cached_answer in items.hpp).
Result<records::AuditReport, Error> audit_passwords(Session& session);
Result<std::vector<records::DuplicateGroup>, Error> find_duplicates(Session& session);

}  // namespace qv::vault
