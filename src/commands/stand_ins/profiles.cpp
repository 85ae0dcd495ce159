// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/profiles.hpp"

namespace qv::vault {

Result<std::vector<records::ProfileInfo>, std::string> list_profiles(const Env&) {
    return qv::fail(std::string("stand-in: list_profiles"));
}
Result<std::string, std::string> create_profile(const Env&, const std::string&,
                                                const std::string&) {
    return qv::fail(std::string("stand-in: create_profile"));
}
Result<void, std::string> delete_profile(const Env&, Session&, ActivePath&, const std::string&) {
    return qv::fail(std::string("stand-in: delete_profile"));
}

}  // namespace qv::vault
