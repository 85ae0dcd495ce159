// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/recovery.hpp"

namespace qv::vault {

Result<records::ItemCount, std::string> unlock_with_recovery(const Env&, Session&, ActivePath&,
                                                             const Profile&, const std::string&) {
    return qv::fail(std::string("stand-in: unlock_with_recovery"));
}
Result<bool, std::string> check_recovery_key(const Env&, const Profile&, const std::string&) {
    return qv::fail(std::string("stand-in: check_recovery_key"));
}
Result<records::ItemCount, std::string> reset_with_recovery(const Env&, Session&, ActivePath&,
                                                            const Profile&, const std::string&,
                                                            const std::string&) {
    return qv::fail(std::string("stand-in: reset_with_recovery"));
}
Result<std::string, std::string> regenerate_recovery_key(Session&, ActivePath&) {
    return qv::fail(std::string("stand-in: regenerate_recovery_key"));
}

}  // namespace qv::vault
