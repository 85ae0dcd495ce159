// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/audit.hpp"

namespace qv::vault {

Result<records::AuditReport, std::string> audit_passwords(Session&) {
    return qv::fail(std::string("stand-in: audit_passwords"));
}
Result<std::vector<records::DuplicateGroup>, std::string> find_duplicates(Session&) {
    return qv::fail(std::string("stand-in: find_duplicates"));
}

}  // namespace qv::vault
